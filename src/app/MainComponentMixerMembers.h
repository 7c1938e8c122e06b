// MainComponent's members for the master chain, the mixer section and the master section panels.
// Not a header of its own: app/MainComponent.h includes it inside the
// class body, at this place in the member order (members are built in
// declaration order), so it carries the class's access specifiers.

public:
    // ---- Master chain ----
    // Hands the settings to the output's master chain, then stores their
    // "chain2" text under "masterChain" (unchanged text leaves the file alone).
    void applyMasterSettings (const MasterSettings& settings);
    // Start-up: builds the master section (chain, loudness and tab panels),
    // reads "masterChain" into the chain panel and the engine and wires the
    // panels to each other (src/mixer/MainComponentMaster.cpp).
    void restoreMasterChain();

    MasterSettings masterSettings;

    // ---- Mixer section and the master section's Imager tab
    // (src/mixer/MixerPanel.*, MixerFader.cpp, ScopePanel.*, MainComponentMixer.cpp) ----
    using ScopePanel = ::ScopePanel;
    std::unique_ptr<ScopePanel> scopePanel;
    // Start-up, before the master section: builds the Imager tab on the
    // output's master chain and shows the restored imager settings.
    void setupScopePanel();
    std::unique_ptr<MixerPanel> mixerPanel;
    // Start-up, after the volumes and levels are restored: builds the mixer
    // and shows the restored levels.
    void setupMixerPanel();
    // What the mixer's strips drive (src/mixer/MainComponentMixer.cpp).
    double mixerLevel (int strip) const override;
    void setMixerLevel (int strip, double gain, bool commit) override;
    bool mixerMuted (int strip) const override;
    void mixerCaptionClicked (int strip) override;
    bool mixerMatching() const override;
    void mixerDragStarted (int strip) override;
    void mixerDragEnded (int strip) override;
    bool takeMixerPeaks (int strip, float& left, float& right, bool& stereo) override;
    bool anyMixerPeakWaiting() const override;
    // -- master section panels (src/mixer/ChainPanel.*, LufsPanel.*, MasterPanel.*);
    // masterPanel is declared after the panels it shows (the scope panel
    // above included) so it goes first.
    using ChainPanel = ::ChainPanel;
    using LufsPanel = ::LufsPanel;
    using MasterPanel = ::MasterPanel;
    std::unique_ptr<ChainPanel> chainPanel;
    std::unique_ptr<LufsPanel> lufsPanel;
    std::unique_ptr<MasterPanel> masterPanel;
    // The loudness panel's Match: pushes the chain's Limiter and says what it did.
    void matchLoudness (float dB);
    // -- end of master section panels
