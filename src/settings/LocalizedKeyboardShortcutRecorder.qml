import QtQuick
import Velmora.Core

// The recorder field of a named global shortcut with the application's own
// placeholder texts in the chosen language: "settings_record_shortcut" while
// idle, "settings_press_shortcut" while it records. `change` is emitted after
// every recording or clearing with the new shortcut ({key, modifiers, text})
// or null. The texts are read in bindings, so the rebuild after a language
// change shows the new language.
KeyboardShortcutRecorderField {
    id: root

    signal change(var shortcut)

    placeholderText: root.recording ? Localization.localizedText("settings_press_shortcut")
                                    : Localization.localizedText("settings_record_shortcut")
    clearButtonName: Localization.localizedText("settings_clear_velmora_shortcut")
    onUserChanged: (shortcut) => root.change(shortcut)
}
