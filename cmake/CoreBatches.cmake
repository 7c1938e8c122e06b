# The program's batches (see cmake/UnityBatches.cmake). Sources that include
# the main component's header are batched with each other, the rest by
# folder. A source not listed compiles on its own.
orvex_batch(orvex_core main_app_0
    src/ai/AiControlWindow.cpp
    src/app/MainComponentAi.cpp
    src/app/AboutWindow.cpp
    src/app/HotkeysWindow.cpp
    src/app/MainComponent.cpp
    src/app/MainComponentConstruction.cpp
    src/app/MainComponentHelp.cpp
    src/app/MainComponentShutdown.cpp
)
orvex_batch(orvex_core main_app_1
    src/app/MainComponentKeys.cpp
    src/app/MainComponentControls.cpp
    src/app/OrvexApplication.cpp
    src/app/MainComponentStatusLine.cpp
    src/clips/analysis/SpectrumPanel.cpp
)
orvex_batch(orvex_core main_audio_0
    src/app/MainComponentAudio.cpp
    src/app/MainComponentCaptureLength.cpp
    src/app/MainComponentDevices.cpp
    src/app/MainComponentMicrophone.cpp
    src/app/MainComponentRecording.cpp
    src/app/MainComponentVolumes.cpp
)
orvex_batch(orvex_core main_browser_0
    src/browser/LinkFetch.cpp
    src/app/MainComponentBookmarks.cpp
    src/app/MainComponentBrowser.cpp
    src/app/MainComponentFetch.cpp
    src/app/MainComponentPageDownload.cpp
    src/app/MainComponentVideo.cpp
    src/browser/PageBrowser.cpp
    src/browser/PageDownload.cpp
)
orvex_batch(orvex_core main_browser_1
    src/app/MainComponentCapture.cpp
    src/app/MainComponentPagePrep.cpp
    src/browser/PageControls.cpp
    src/browser/PageCropper.cpp
    src/browser/PageScripts.cpp
    src/browser/ToolRunner.cpp
    src/browser/VideoImport.cpp
)
orvex_batch(orvex_core main_clips_0
    src/clips/ClipBounces.cpp
    src/clips/ClipTableParts.cpp
    src/app/MainComponentBounces.cpp
    src/app/MainComponentCellEdit.cpp
    src/app/MainComponentClipDrop.cpp
    src/app/MainComponentClipMenus.cpp
    src/app/MainComponentClipSound.cpp
    src/app/MainComponentClipTable.cpp
    src/app/MainComponentClips.cpp
)
orvex_batch(orvex_core main_clips_1
    src/app/MainComponentClipRefresh.cpp
    src/app/MainComponentEdit.cpp
    src/app/MainComponentHistory.cpp
    src/app/MainComponentImport.cpp
    src/app/MainComponentListOps.cpp
    src/app/MainComponentPreview.cpp
    src/app/MainComponentSave.cpp
    src/app/MainComponentSaveFolder.cpp
    src/app/MainComponentTransportButtons.cpp
)
orvex_batch(orvex_core main_clips_2
    src/app/MainComponentTuner.cpp
    src/app/MainComponentWave.cpp
    src/app/MainComponentWaveCommands.cpp
    src/app/MainComponentWork.cpp
    src/clips/TunerPanel.cpp
    src/clips/WaveStrip.cpp
    src/app/MainComponentSpectrum.cpp
)
orvex_batch(orvex_core main_effects_0
    src/effects/ArpPanel.cpp
    src/effects/ClipChip.cpp
    src/effects/CompKnob.cpp
    src/effects/DrivePanel.cpp
    src/effects/DynamicsPanel.cpp
    src/effects/FxPanel.cpp
    src/effects/GlitchPanel.cpp
)
orvex_batch(orvex_core main_effects_1
    src/effects/EqPanel.cpp
    src/app/MainComponentArp.cpp
    src/app/MainComponentColorPanel.cpp
    src/app/MainComponentDeviceButtons.cpp
    src/app/MainComponentDevicePanels.cpp
    src/app/MainComponentEffectPanels.cpp
    src/app/MainComponentEffects.cpp
    src/effects/VocoderPanel.cpp
)
orvex_batch(orvex_core main_export_0
    src/app/MainComponentExport.cpp
    src/app/MainComponentInstrumentExports.cpp
    src/app/MainComponentMetadata.cpp
    src/export/MetadataPanel.cpp
)
orvex_batch(orvex_core main_instruments_0
    src/app/MainComponentDrums.cpp
    src/app/MainComponentInstrumentLinks.cpp
    src/app/MainComponentKeyboard.cpp
    src/app/MainComponentSampler.cpp
    src/app/MainComponentSamplerPanel.cpp
)
orvex_batch(orvex_core main_midi_0
    src/app/MainComponentAutoTune.cpp
    src/app/MainComponentMidi.cpp
    src/app/MainComponentMidiFx.cpp
    src/app/MainComponentMidiPanels.cpp
    src/app/MainComponentNoteGrabber.cpp
    src/app/MainComponentXyFilter.cpp
    src/midi/MidiPanel.cpp
)
orvex_batch(orvex_core main_mixer_0
    src/mixer/ChainPanel.cpp
    src/mixer/ChainPanelPresets.cpp
    src/mixer/LufsPanel.cpp
    src/app/MainComponentMaster.cpp
    src/app/MainComponentMixer.cpp
    src/mixer/MasterPanel.cpp
    src/mixer/MixerPanel.cpp
    src/mixer/ScopePanel.cpp
)
orvex_batch(orvex_core main_transport_0
    src/transport/ArrangeView.cpp
    src/app/MainComponentArrange.cpp
    src/app/MainComponentArrangeTake.cpp
    src/app/MainComponentArrangeView.cpp
    src/app/MainComponentFrameTick.cpp
)
orvex_batch(orvex_core main_transport_1
    src/transport/BeatPanel.cpp
    src/app/MainComponentLooper.cpp
    src/app/MainComponentPlayhead.cpp
    src/app/MainComponentRecord.cpp
    src/app/MainComponentTransport.cpp
    src/transport/TrackToolsEditor.cpp
    src/transport/TransportWidgets.cpp
)
orvex_batch(orvex_core main_ui_0
    src/ui/LayoutParts.cpp
    src/ui/LevelMeter.cpp
    src/app/MainComponentArrangement.cpp
    src/app/MainComponentColors.cpp
    src/app/MainComponentMenus.cpp
    src/app/MainComponentMeter.cpp
)
orvex_batch(orvex_core main_ui_1
    src/app/MainComponentModes.cpp
    src/app/MainComponentMouse.cpp
    src/app/MainComponentSections.cpp
    src/app/MainComponentViewParts.cpp
    src/app/MainComponentWorkBar.cpp
    src/app/MainComponentZones.cpp
)
orvex_batch(orvex_core main_ui_2
    src/ui/MainWidgets.cpp
    src/ui/PanBar.cpp
    src/ui/Theme.cpp
    src/ui/WorkBar.cpp
    src/ui/ZoneParts.cpp
)
orvex_batch(orvex_core app_0
    src/ai/McpServer.cpp
    src/desktop/DesktopScale.cpp
    src/base/FileReplace.cpp
    src/base/Folders.cpp
    src/base/JsonRead.cpp
    src/desktop/QuitSignals.cpp
    src/app/WindowIcon.cpp
    src/app/StartupTrace.cpp
    src/effects/dsp/Crusher.cpp
    src/ai/McpToolArgs.cpp
)
orvex_batch(orvex_core app_1
    src/desktop/Hotkeys.cpp
    src/base/CurlLibrary.cpp
    src/base/LibraryLoading.cpp
    src/base/Log.cpp
    src/base/ScaleTable.cpp
    src/base/SessionKeys.cpp
    src/base/SettingsStore.cpp
    src/base/TextNumbers.cpp
    src/app/UpdateCheck.cpp
    src/desktop/WindowHints.cpp
    src/desktop/OwnDisplay.cpp
)
orvex_batch(orvex_core audio_0
    src/audio/ArrangePlayer.cpp
    src/audio/ArrangePlayerRender.cpp
    src/audio/AudioDeviceChoice.cpp
    src/audio/AudioSettingsWindow.cpp
    src/audio/AutoTune.cpp
    src/audio/DeviceOutput.cpp
    src/audio/InputTap.cpp
    src/effects/dsp/GlitchProcessor.cpp
)
orvex_batch(orvex_core audio_1
    src/audio/LargeSampleBuffer.cpp
    src/audio/OutputLevel.cpp
    src/audio/OutputLevelArrange.cpp
    src/audio/OutputLevelPrepare.cpp
    src/audio/OutputLevelRender.cpp
    src/audio/OutputLevelSetters.cpp
    src/audio/OutputLevelTransport.cpp
    src/effects/dsp/DriveProcessor.cpp
)
orvex_batch(orvex_core audio_2
    src/audio/OutputLevelTypes.cpp
    src/audio/SampleArp.cpp
    src/audio/SpreadBlock.cpp
    src/audio/VocoderBank.cpp
    src/audio/XyFilter.cpp
    src/clips/MetadataLines.cpp
    src/instruments/SynthPatchFactory.cpp
    src/instruments/SynthPatchTfi.cpp
)
orvex_batch(orvex_core browser_0
    src/browser/BookmarkPanel.cpp
    src/browser/ChromiumBridge.cpp
    src/base/JsonFields.cpp
    src/browser/PageCaptureHelpers.cpp
    src/browser/PageCaptureMessages.cpp
    src/browser/PageScriptsCapture.cpp
    src/browser/SavedPages.cpp
    src/effects/dsp/EqProcessor.cpp
)
orvex_batch(orvex_core clips_0
    src/clips/AnalysisTexts.cpp
    src/clips/Clip.cpp
    src/clips/ClipEntryKeys.cpp
    src/clips/ClipExportRequest.cpp
    src/clips/ClipList.cpp
    src/clips/ClipPreviewFile.cpp
    src/export/TagReader.cpp
)
orvex_batch(orvex_core clips_1
    src/clips/ClipReadings.cpp
    src/clips/ClipSound.cpp
    src/clips/ClipState.cpp
    src/clips/EditHistory.cpp
    src/clips/EditSection.cpp
    src/clips/KeyEstimator.cpp
    src/clips/PitchDetector.cpp
    src/clips/ClipReset.cpp
)
orvex_batch(orvex_core clips_2
    src/clips/TempoEstimator.cpp
    src/clips/WaveSummary.cpp
    src/clips/WorkFile.cpp
    src/clips/WorkZip.cpp
    src/clips/analysis/SpectrumMath.cpp
    src/dsp/Fft.cpp
    src/mixer/MasterChain.cpp
)
orvex_batch(orvex_core effects_0
    src/effects/HarmonyEditor.cpp
    src/effects/RackSettings.cpp
    src/effects/dsp/AudioArp.cpp
    src/effects/dsp/ColorProcessor.cpp
)
orvex_batch(orvex_core effects_1
    src/effects/dsp/CompressorProcessor.cpp
    src/effects/dsp/FxProcessor.cpp
    src/effects/dsp/Harmonizer.cpp
    src/effects/dsp/LimiterProcessor.cpp
    src/effects/dsp/OfflineRenderers.cpp
)
orvex_batch(orvex_core export_0
    src/audio/ClipAudioWriter.cpp
    src/export/ClipExportRender.cpp
    src/export/ClipExporter.cpp
    src/export/ExportBoxes.cpp
    src/clips/FileTag.cpp
    src/export/OpusAudioFormat.cpp
)
orvex_batch(orvex_core instruments_0
    src/instruments/DragValueControl.cpp
    src/instruments/DrumRack.cpp
    src/instruments/DrumRackEditControls.cpp
    src/instruments/DrumRackEditPanel.cpp
    src/instruments/DrumRackFiles.cpp
    src/instruments/DrumRackPadPanel.cpp
    src/instruments/KeyboardSynthRollEdits.cpp
    src/instruments/KeyboardSynthRollPaint.cpp
)
orvex_batch(orvex_core instruments_1
    src/instruments/DrumRackExport.cpp
    src/instruments/DrumRackNotes.cpp
    src/instruments/DrumRackSeqGrid.cpp
    src/instruments/DrumRackSeqPanel.cpp
    src/instruments/DrumRackTimer.cpp
    src/instruments/FmChip.cpp
    src/instruments/KeyboardSynth.cpp
    src/instruments/KeyboardSynthBounce.cpp
)
orvex_batch(orvex_core instruments_2
    src/instruments/DrumRackSteps.cpp
    src/instruments/KeyboardSynthKeys.cpp
    src/instruments/KeyboardSynthKeysPanel.cpp
    src/instruments/KeyboardSynthPatchActions.cpp
    src/instruments/KeyboardSynthPatchFile.cpp
    src/instruments/KeyboardSynthPatchLibrary.cpp
    src/instruments/KeyboardSynthRender.cpp
    src/instruments/KeyboardSynthRoll.cpp
)
orvex_batch(orvex_core instruments_3
    src/instruments/DrumRackVoices.cpp
    src/instruments/KeyboardSynthRollFile.cpp
    src/instruments/KeyboardSynthRollMouse.cpp
    src/instruments/KeyboardSynthRollPanel.cpp
    src/instruments/KeyboardSynthRollPlay.cpp
    src/instruments/MegaEngine.cpp
    src/instruments/MegaLayout.cpp
    src/instruments/MegaPanel.cpp
)
orvex_batch(orvex_core instruments_4
    src/instruments/MegaSettings.cpp
    src/instruments/MegaWidgets.cpp
    src/instruments/MidiFxMapper.cpp
    src/instruments/PerformanceWheel.cpp
    src/instruments/SamplePiano.cpp
    src/instruments/SamplePianoArp.cpp
    src/instruments/SamplePianoControls.cpp
    src/instruments/SamplePianoOffline.cpp
)
orvex_batch(orvex_core instruments_5
    src/instruments/SamplePianoPanel.cpp
    src/instruments/SamplePianoSettings.cpp
    src/instruments/SamplePianoSlices.cpp
    src/instruments/SamplePianoVoices.cpp
    src/instruments/SamplePianoWidgets.cpp
    src/instruments/Sh101Engine.cpp
    src/instruments/Sh101Panel.cpp
    src/instruments/Sh101Widgets.cpp
)
orvex_batch(orvex_core midi_0
    src/midi/AutoTunePanel.cpp
    src/effects/MidiFxSettings.cpp
    src/midi/MidiMapOverlay.cpp
    src/midi/MidiToolsPanel.cpp
    src/midi/NoteGrabChords.cpp
    src/midi/NoteGrabCommon.cpp
)
orvex_batch(orvex_core midi_1
    src/midi/NoteGrabNotes.cpp
    src/midi/NoteGrabberPanel.cpp
    src/midi/NoteGrabberPanelView.cpp
    src/midi/NoteGrabberWorker.cpp
    src/midi/PitchToolTexts.cpp
    src/midi/XyFilterPanel.cpp
    src/midi/XyPad.cpp
)
orvex_batch(orvex_core mixer_0
    src/mixer/ChainKnobTable.cpp
    src/mixer/ChainPresets.cpp
    src/audio/EngineSampleSteps.cpp
    src/mixer/MasterBlockState.cpp
    src/mixer/MasterSettings.cpp
    src/mixer/MasterWidgets.cpp
    src/mixer/MixerFader.cpp
)
orvex_batch(orvex_core transport_0
    src/transport/ArrangeRender.cpp
    src/transport/ArrangeState.cpp
    src/audio/AudioFileHelpers.cpp
    src/transport/AvAudioReader.cpp
    src/transport/AvLibrary.cpp
    src/audio/LooperEngine.cpp
    src/transport/LooperStrip.cpp
)
orvex_batch(orvex_core transport_1
    src/audio/MpegProbe.cpp
    src/audio/SincResampler.cpp
    src/transport/TakeCopy.cpp
    src/transport/TakeWriter.cpp
    src/transport/TempoMath.cpp
    src/transport/TrackToolsText.cpp
    src/audio/TransportClock.cpp
)
orvex_batch(orvex_core ui_0
    src/ui/Accents.cpp
    src/ui/AppIcons.cpp
    src/ui/ArcKnob.cpp
    src/ui/ArcKnobComponent.cpp
    src/ui/ColorsWindow.cpp
)
orvex_batch(orvex_core ui_1
    src/ui/DrawingHelpers.cpp
    src/ui/FontFallback.cpp
    src/ui/NameEditor.cpp
    src/ui/SharedWidgets.cpp
    src/ui/ToolbarParts.cpp
)
# Its definitions are its own (the maker's site and hosts).
orvex_alone(orvex_core src/app/SiteConfig.cpp)
# Xlib's macros (Success, False, None ...) would reach the sources after it.
orvex_alone(orvex_core src/app/CommandLine.cpp)
orvex_batch_rest(orvex_core)
