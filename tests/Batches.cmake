# The test program's batches (see cmake/UnityBatches.cmake): test sources
# that include the main component's header are batched with each other, the
# rest by folder. A test source not listed compiles on its own. GoogleTest's
# suite and test names are one namespace for the whole program anyway.
orvex_batch(orvex_tests main_app_0
    ai/AiToolsTest.cpp
    app/HelpCommandsTest.cpp
    app/HotkeyTest.cpp
    app/HotkeysWindowTest.cpp
    effects/EqPanelTest.cpp
    export/InstrumentExportsTest.cpp
)
# Alone: names of one (TempFolder, a helper) clash with those of another.
orvex_alone(orvex_tests
    ai/AiControlTest.cpp
    app/MainComponentLifeTest.cpp
    app/MainControlsTest.cpp
    app/MainWindowTest.cpp
    app/StartupStepsTest.cpp
    app/SoundStartTest.cpp
    app/StatusLineTest.cpp
    export/MetadataWindowTest.cpp
)
orvex_batch(orvex_tests main_audio_0
    audio/CaptureLengthTest.cpp
    audio/DeviceRecordingTest.cpp
    audio/DeviceWiringTest.cpp
    audio/EngineWiringTest.cpp
    audio/MicrophoneTest.cpp
    audio/VolumesTest.cpp
)
orvex_batch(orvex_tests main_browser_0
    browser/BookmarkPanelTest.cpp
    browser/BridgeBadInputTest.cpp
    browser/BridgeUnitTest.cpp
    browser/BrowserChromeTest.cpp
    browser/BrowserProcessTest.cpp
    browser/CaptureAssemblyTest.cpp
    browser/CaptureDownloadTest.cpp
    browser/CaptureDuplicateTest.cpp
)
orvex_batch(orvex_tests main_browser_1
    browser/CaptureFilesTest.cpp
    browser/CaptureWaveTest.cpp
    browser/LinkFetchTest.cpp
    browser/PageChannelTest.cpp
    browser/PageControlsTest.cpp
    browser/PageEvaluationTest.cpp
    browser/PageHotkeysTest.cpp
    browser/PagePrepTest.cpp
)
orvex_batch(orvex_tests main_browser_2
    browser/PageResizeTest.cpp
    browser/PageScriptCaptureTest.cpp
    browser/PageScriptVolumeTest.cpp
    browser/PageViewTest.cpp
    browser/SavedPageStarTest.cpp
    browser/ToolRunnerTest.cpp
    browser/VideoImportTest.cpp
    effects/DynamicsPanelTest.cpp
)
orvex_batch(orvex_tests main_clips_0
    clips/AudioImportTest.cpp
    clips/ClipBouncesTest.cpp
    clips/ClipDragPictureTest.cpp
    clips/ClipMemoryTest.cpp
    clips/ClipTablePartsTest.cpp
)
orvex_batch(orvex_tests main_clips_1
    clips/ClipDropTest.cpp
    clips/ClipReadingsTest.cpp
    clips/ClipTableWindowTest.cpp
)
orvex_batch(orvex_tests main_clips_2
    clips/SpectrumPanelTest.cpp
    clips/TunerLiveTest.cpp
    clips/TunerPanelTest.cpp
    clips/WaveCommandsTest.cpp
    clips/WaveStripPictureTest.cpp
    clips/WaveStripTest.cpp
)
orvex_batch(orvex_tests main_effects_0
    effects/ArpPanelTest.cpp
    effects/ClipChipTest.cpp
    effects/ColorPanelTest.cpp
    effects/DevicePanelsMainTest.cpp
    effects/FxPanelTest.cpp
    effects/SelectionFollowTest.cpp
)
orvex_batch(orvex_tests main_effects_1
    effects/AllEffectsOffClipsTest.cpp
    effects/CompKnobTest.cpp
    effects/DeviceButtonsTest.cpp
    effects/EffectRoutingTest.cpp
    effects/GlitchPanelTest.cpp
    effects/HarmonyEditorTest.cpp
    effects/PanelReportsMainTest.cpp
    effects/VocoderPanelTest.cpp
)
orvex_batch(orvex_tests main_instruments_0
    instruments/DragValueControlTest.cpp
    instruments/DrumRackEditPanelTest.cpp
    instruments/DrumRackPadPanelTest.cpp
    instruments/DrumRackSeqGridTest.cpp
    instruments/DrumRackSeqPanelTest.cpp
    instruments/DrumRackWiringTest.cpp
)
orvex_batch(orvex_tests main_instruments_1
    instruments/KeyboardSynthRollPanelTest.cpp
    instruments/KeyboardSynthWiringTest.cpp
    instruments/KeysPanelTest.cpp
    instruments/MegaPanelTest.cpp
    instruments/SamplerEnvKeysTest.cpp
)
orvex_batch(orvex_tests main_instruments_2
    instruments/SamplerKnobTest.cpp
    instruments/SamplerPanelTest.cpp
    instruments/SamplerPanelWiringTest.cpp
    instruments/SamplerWiringTest.cpp
    instruments/Sh101PanelTest.cpp
)
orvex_batch(orvex_tests main_midi_0
    midi/AutoTuneMainTest.cpp
    midi/AutoTunePanelTest.cpp
    midi/MidiFxMainTest.cpp
    midi/MidiMapOverlayTest.cpp
    midi/MidiPanelTest.cpp
    midi/MidiRoutingTest.cpp
)
orvex_batch(orvex_tests main_midi_1
    midi/MidiToolsPanelTest.cpp
    midi/NoteGrabberPanelTest.cpp
    midi/XyFilterMainTest.cpp
    midi/XyFilterPanelTest.cpp
    midi/XyPadTest.cpp
)
orvex_batch(orvex_tests main_mixer_0
    mixer/ChainPanelTest.cpp
    mixer/ChainPresetsTest.cpp
    mixer/LufsPanelTest.cpp
    mixer/MasterSectionMainTest.cpp
    mixer/MasterSettingsTest.cpp
    mixer/MixerPanelTest.cpp
)
orvex_batch(orvex_tests main_mixer_1
    mixer/MatchCaptureTest.cpp
    mixer/MasterWidgetsTest.cpp
    mixer/MixerFaderTest.cpp
    mixer/ScopePanelTest.cpp
)
orvex_batch(orvex_tests main_transport_0
    transport/ArrangeCommandsTest.cpp
    transport/ArrangeViewTest.cpp
    transport/CountInTakeTest.cpp
    transport/FrameTickTest.cpp
    transport/LooperBeatTest.cpp
    transport/LooperFirstSoundTest.cpp
    transport/LooperStripTest.cpp
)
orvex_batch(orvex_tests main_transport_1
    transport/LooperCommandsTest.cpp
    transport/MetronomeTest.cpp
    transport/PreviewPlayheadTest.cpp
    transport/PreviewStartTest.cpp
    transport/RecorderTest.cpp
    transport/TempoMeterTest.cpp
    transport/TrackToolsTest.cpp
)
orvex_batch(orvex_tests main_ui_0
    ui/ColorsWindowTest.cpp
    ui/LayoutArrangementTest.cpp
    ui/LayoutGripsTest.cpp
    ui/LayoutReachTest.cpp
    ui/LayoutSectionsTest.cpp
    ui/LayoutWorkAreaTest.cpp
    ui/LevelMeterMainTest.cpp
)
orvex_batch(orvex_tests main_ui_1
    ui/LevelMeterTest.cpp
    ui/MainWidgetsTest.cpp
    ui/MenuBarTest.cpp
    ui/PanBarTest.cpp
    ui/ScriptTextTest.cpp
    ui/SharedWidgetsTest.cpp
    ui/ThemeTest.cpp
)
orvex_batch(orvex_tests main_ui_2
    ui/ToolbarPartsTest.cpp
    ui/WheelInputTest.cpp
    ui/WorkBarTest.cpp
    ui/ZoneLayoutTest.cpp
    ui/ZoneModulesTest.cpp
)
orvex_batch(orvex_tests app_0
    ai/McpHostTest.cpp
    ai/McpServerTest.cpp
    ai/McpToolArgsTest.cpp
    app/AppCloseTest.cpp
    app/AppRunTest.cpp
    desktop/DesktopScaleTest.cpp
    base/FoldersTest.cpp
    base/JsonReadTest.cpp
    base/LogTest.cpp
)
orvex_batch(orvex_tests app_1
    desktop/QuitSignalsTest.cpp
    base/ScaleTableTest.cpp
    base/SessionKeysTest.cpp
    base/SettingsStoreTest.cpp
    app/UpdateCheckTest.cpp
    app/VersionLabelTest.cpp
    app/WorkRestartTest.cpp
    audio/XyFilterTest.cpp
    effects/GlitchProcessorTest.cpp
)
orvex_batch(orvex_tests audio_0
    audio/AudioSettingsWindowTest.cpp
    audio/AutoTuneTest.cpp
    audio/CaptureRecorderTest.cpp
    audio/CutFilterTest.cpp
    audio/DeviceChoiceTest.cpp
    audio/EngineRenderToolTest.cpp
    audio/VocoderTest.cpp
)
orvex_batch(orvex_tests audio_1
    audio/BusRackTest.cpp
    audio/EngineDrumRoutesTest.cpp
    audio/EngineKeyboardSynthTest.cpp
    audio/EngineRenderTest.cpp
    audio/EngineSamplerTest.cpp
    audio/EngineSettersTest.cpp
    main.cpp
    support/XWindowClose.cpp
)
orvex_batch(orvex_tests audio_2
    audio/EngineStateTest.cpp
    audio/JackDummyTest.cpp
    audio/LargeSampleBufferTest.cpp
    audio/SampleArpTest.cpp
    audio/LooperEngineTest.cpp
    ui/IconsTest.cpp
    ui/PixelCanvasTest.cpp
)
orvex_batch(orvex_tests clips_0
    clips/AnalysisArgumentsTest.cpp
    base/JsonReadersTest.cpp
    clips/EditSectionValuesTest.cpp
    clips/KeyEstimatorTest.cpp
    clips/PitchDetectorTest.cpp
    clips/TempoEstimatorTest.cpp
)
orvex_batch(orvex_tests clips_1
    clips/SpectrumMathTest.cpp
    clips/WaveSummaryTest.cpp
    clips/ClipResetTest.cpp
    clips/CropRegionTest.cpp
    clips/ClipTableTypingTest.cpp
)
orvex_batch(orvex_tests effects_0
    effects/AudioArpTest.cpp
    effects/BlockSizeTest.cpp
    effects/ColorProcessorTest.cpp
    effects/DynamicsProcessorTest.cpp
    effects/EqProcessorTest.cpp
    effects/ProcessorBadInputTest.cpp
    effects/RenderHarnessTest.cpp
)
orvex_batch(orvex_tests effects_1
    effects/FxProcessorTest.cpp
    effects/HarmonizerTest.cpp
    effects/OfflineRenderTest.cpp
    effects/RackSettingsTest.cpp
    effects/RackTextFuzzTest.cpp
)
orvex_batch(orvex_tests instruments_0
    instruments/DrumRackClockTest.cpp
    instruments/DrumRackExportTest.cpp
    instruments/DrumRackMeterTest.cpp
    instruments/DrumRackNotesTest.cpp
    instruments/DrumRackSettingsTest.cpp
    instruments/DrumRackStepsTest.cpp
    instruments/FmChipTest.cpp
    instruments/KeyboardSynthKeysTest.cpp
)
# Alone: names of one (TempFolder, a helper) clash with those of another.
orvex_alone(orvex_tests
    instruments/DrumRackFilesTest.cpp
    instruments/DrumRackTimerTest.cpp
    instruments/DrumRackUndoTest.cpp
    instruments/DrumRackVoicesTest.cpp
    instruments/FmChipGmeTest.cpp
    instruments/KeyboardSynthBounceTest.cpp
)
orvex_batch(orvex_tests instruments_2
    instruments/KeyboardSynthPatchLibraryTest.cpp
    instruments/KeyboardSynthRenderTest.cpp
    instruments/KeyboardSynthRollEditsTest.cpp
    instruments/KeyboardSynthRollFileTest.cpp
    instruments/KeyboardSynthRollMeterTest.cpp
    instruments/KeyboardSynthRollPlayTest.cpp
    instruments/KeyboardSynthRollUndoTest.cpp
)
orvex_batch(orvex_tests instruments_3
    instruments/MegaEngineTest.cpp
    instruments/MegaSettingsTest.cpp
    instruments/SamplerArpTest.cpp
    instruments/SamplerLoadTest.cpp
    instruments/SamplerOfflineTest.cpp
    instruments/SamplerSettingsTest.cpp
    instruments/SamplerSlicesTest.cpp
)
orvex_batch(orvex_tests instruments_4
    instruments/SamplerVoiceTest.cpp
    instruments/Sh101EngineTest.cpp
    instruments/SynthEngineStressTest.cpp
    instruments/SynthPatchFileTest.cpp
    instruments/SynthPatchRecordTest.cpp
    instruments/SynthPatchTfiTest.cpp
)
orvex_batch(orvex_tests midi_0
    effects/MidiFxSettingsTest.cpp
    midi/NoteGrabChordsTest.cpp
    midi/NoteGrabKeyScaleTest.cpp
    midi/NoteGrabNotesTest.cpp
    midi/NoteGrabPrepareTest.cpp
    midi/NoteGrabberWorkerTest.cpp
    midi/PitchToolTextsTest.cpp
)
orvex_batch(orvex_tests mixer_0
    mixer/ChainKnobTableTest.cpp
    mixer/LoudnessTest.cpp
    mixer/MasterBlocksTest.cpp
    mixer/MasterChainRenderTest.cpp
    mixer/MasterChainTest.cpp
    mixer/VolumeRulesTest.cpp
)
orvex_batch(orvex_tests transport_0
    transport/AvLibraryTest.cpp
    transport/TakeCopyTest.cpp
    transport/TakeWriterTest.cpp
    audio/TransportClockTest.cpp
)
# Sources that bring TestTools' names into scope (cmake/UnityBatches.cmake).
orvex_batch(orvex_tests main_testtools_0
    app/HotkeyKeysTest.cpp
    clips/ClipPreviewPlaybackTest.cpp
)
orvex_batch(orvex_tests main_testtools_1
    clips/CellEditTest.cpp
    mixer/MixerOutSoundTest.cpp
)
orvex_batch(orvex_tests main_testtools_2
    clips/ClipHistoryTest.cpp
)
orvex_batch(orvex_tests main_testtools_3
    clips/ClipMenuTest.cpp
)
orvex_batch(orvex_tests main_testtools_4
    clips/MainComponentClipsTest.cpp
)
orvex_batch(orvex_tests main_testtools_5
    clips/WorkSessionTest.cpp
)
orvex_batch(orvex_tests testtools_0
    clips/ClipExportRequestTest.cpp
    clips/ClipListMergeTest.cpp
    clips/ClipListTest.cpp
    clips/ClipPreviewFileTest.cpp
    export/ClipExportRenderTest.cpp
)
orvex_batch(orvex_tests testtools_1
    clips/WorkFileTest.cpp
    clips/MetadataLinesTest.cpp
    export/TagReaderTest.cpp
    transport/ArrangeModelTest.cpp
    transport/ArrangePlaybackTest.cpp
    audio/AudioFileHelpersTest.cpp
)
# Alone: names of one (TempFolder, a helper) clash with those of another.
orvex_alone(orvex_tests
    export/ClipExporterTest.cpp
    audio/MpegProbeTest.cpp
)
# These bring TestTools' names into scope after headers that use the shared
# TempFolder: after another such source, either would be ambiguous.
orvex_alone(orvex_tests
    browser/SavedPagesTest.cpp
    clips/ClipListOpsTest.cpp
    clips/ClipSaveJobsTest.cpp
    clips/ClipSoundOpsTest.cpp
    clips/EditSectionMainTest.cpp
    audio/ClipAudioWriterTest.cpp
    clips/InstrumentLinksTest.cpp
)
orvex_batch_rest(orvex_tests)
