// MainComponent's members for the track effects: arpeggiator routing, the effect panels, routing and the edit hand-over.
// Not a header of its own: app/MainComponent.h includes it inside the
// class body, at this place in the member order (members are built in
// declaration order), so it carries the class's access specifiers.

    // ---- Track effects: arpeggiator routing ----
    // Hands the arp settings to the players that exist.
    void applyArpSettings (bool reset);
    // Stores the Arp panel's settings in the Arp route's target (a bus
    // 0..6, or -1 for the selected clip); with report, saves and shows a status.
    void commitArpSettings (const ArpSettings& panelSettings, int arpRoute, bool report);
    // Reads "arpCustom" at start-up.
    void restoreArpPattern();

    RackSettings busRacks[7];
    std::vector<ClipArpEntry> clipArps;
    // The clip whose devices follow the selection ("" when none is selected).
    juce::String selectedClipId;
    void saveBusRack (int bus);
    void saveClipArps();

public:
    // ---- Track effects: FX, Glitch, Arp and Vocoder panels ----
    // The editors of the FX (slot 1), Glitch (slot 3) and Arp (slot 5)
    // devices and of the vocoder, with their share of the hand-over (load,
    // clip edit start, apply, report). Built by setupDevicePanels; the section
    // table places them in the window.
    using FxPanel = ::FxPanel;
    using GlitchPanel = ::GlitchPanel;
    using ArpPanel = ::ArpPanel;
    using VocoderPanel = ::VocoderPanel;
    std::unique_ptr<FxPanel> fxPanel;
    std::unique_ptr<GlitchPanel> glitchPanel;
    std::unique_ptr<ArpPanel> arpPanel;
    std::unique_ptr<VocoderPanel> vocoderPanel;
    bool fxPanelLoading = false;     // loadFxPanel is filling the FX panel
    bool glitchLoading = false;      // the Glitch panel or the gate is being filled
    // The edit under way took the shared glitch unit from the other device:
    // a Glitch kind ended a running Gate, or the Gate ended a running Glitch.
    bool glitchEndedGate = false, gateEndedGlitch = false;
    bool vocoderLoading = false;     // the vocoder panel is being filled
    bool previewHasReverse = false;  // the running preview was built reversed
    VocoderSettings vocoderSettings;
    void setupDevicePanels();
    void beginFxClipEdit();
    void applyFxEdit();
    void reportFx();
    void beginGlitchClipEdit();
    void applyGlitchEdit();
    void reportGlitch();
    // Stores the drawn arp pattern ("arpCustom") and the variations ("arpSlots").
    void saveArpPattern();
    void pushVocoderSettings (bool reset);
    void applyVocoderPanel();

public:
    // ---- Track effects: routing, hand-over, EQ, Color and Dynamics panels ----
    // (src/effects/MainComponentEffects.cpp, MainComponentEffectPanels.cpp)
    // Effect slots: 0 EQ, 1 FX, 2 Drive/Color, 3 Glitch, 4 Dynamics, 5 Arp.
    // Each slot edits a bus rack (0 Drums .. 6 Vocoder) or follows the
    // selected clip (bus -1).
    using CompKnob = ::CompKnob;
    using ClipChip = ::ClipChip;
    using EqPanel = ::EqPanel;
    using DrivePanel = ::DrivePanel;
    using CompPanel = ::CompPanel;
    using LimitPanel = ::LimitPanel;
    using DynamicsPanel = ::DynamicsPanel;
    struct EffectRoute
    {
        int bus = -1;
    };
    EffectRoute effectRoutes[6];
    // The send table read once at start-up: seven parts of three slots, each
    // a device code (0 empty, 1 EQ, 2 FX, 3 Dynamics, 4 Drive/Colour, 5 Glitch).
    int sendTable[7][3] {};
    ArpSettings legacyArp;     // the earlier single arpeggiator's settings
    ArpSettings followArp;     // for a followed clip without its own arp
    bool followArpSet = false;
    // The clip-list row a slot edits; -1 for a bus route, no selection or a bad slot.
    int effectTargetClip (int slot) const;
    // "bus:N", "clip:<id>" or "" when the slot follows and nothing is selected.
    juce::String effectTargetText (int slot) const;
    bool sameEffectTarget (int slotA, int slotB) const;
    // choice: "follow", "bus:N" or "clip:<id>"; anything else is ignored.
    void setEffectRoute (int slot, const juce::String& choice);
    void routeEffectToClip (int slot, const juce::String& clipId);
    void saveEffectRoute (int slot);
    void loadEffectRoutes();
    void refreshEffectTargetChoosers();
    void reloadFollowingEffectPanels();
    void loadEffectPanel (int slot);
    void loadArpPanel();
    void turnBusEffectsOff (int bus);
    void allEffectsOff();
    void loadRacks();
    // Reads the earlier single-arpeggiator keys into legacyArp.
    void readLegacyArp();
    void fillSendTable();
    void routeAllDevicesToClips();
    void revealClipById (const juce::String& clipId, bool reveal);
    // Start-up: send table, earlier arp, racks, routes and the three panels.
    void setupEffectRouting();
    // The chip of a slot's panel; null while that panel does not exist.
    ClipChip* effectChip (int slot) const;
    // The clip a slot edits when it may take an edit now: a following slot,
    // a selected clip that is not "capturing"; else null.
    Clip* editableEffectClip (int slot);
    // Opens the clip's undo step for a following slot (commits a step left open).
    void beginEffectClipEdit (int slot, bool loading);
    // The report step shared by the devices: bus save and "<word> on/off on
    // <bus>.", or the clip step's commit, the list save and clipText.
    void reportEffectEdit (int slot, const juce::String& word, bool on, const std::function<juce::String (const Clip&)>& clipText);

    // The panels: section 3 -> eqPanel, 9 -> drivePanel, 19 -> dynamicsPanel.
    std::unique_ptr<EqPanel> eqPanel;
    std::unique_ptr<DrivePanel> drivePanel;
    std::unique_ptr<DynamicsPanel> dynamicsPanel;
    bool eqLoading = false;
    bool colorLoading = false;
    bool dynamicsLoading = false;
    // Each device's edit start, apply and report steps.
    void beginEqClipEdit();
    void applyEqEdit();
    void reportEq();
    void beginColorClipEdit();
    void applyColorEdit();
    void reportColor();
    void beginCompClipEdit();
    void applyCompEdit (bool onChanged);
    void reportCompressor();
    void beginLimitClipEdit();
    void applyLimitEdit (bool onChanged);
    void reportLimiter();
    void beginGateClipEdit();
    void applyGateEdit();
    void reportGate();
    // ---- end of track effects: routing and panels ----

