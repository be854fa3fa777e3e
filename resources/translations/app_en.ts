<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="menu_settings">
        <source>Settings</source>
        <extracomment>status menu item, settings window title, settings button help</extracomment>
        <translation>Settings</translation>
    </message>
    <message id="menu_quit">
        <source>Quit Velmora</source>
        <extracomment>status menu item</extracomment>
        <translation>Quit Velmora</translation>
    </message>
    <message id="menu_dashboard">
        <source>Clipboard History</source>
        <extracomment>expanded window title and help of the expand button</extracomment>
        <translation>Clipboard History</translation>
    </message>
    <message id="settings_section_general">
        <source>General</source>
        <extracomment>settings sidebar</extracomment>
        <translation>General</translation>
    </message>
    <message id="settings_section_monitoring">
        <source>Monitoring</source>
        <extracomment>settings sidebar</extracomment>
        <translation>Monitoring</translation>
    </message>
    <message id="settings_section_history">
        <source>History</source>
        <extracomment>settings sidebar</extracomment>
        <translation>History</translation>
    </message>
    <message id="settings_section_storage">
        <source>Storage</source>
        <extracomment>settings sidebar</extracomment>
        <translation>Storage</translation>
    </message>
    <message id="settings_section_about">
        <source>About</source>
        <extracomment>settings sidebar</extracomment>
        <translation>About</translation>
    </message>
    <message id="settings_navigation_title_general">
        <source>General</source>
        <extracomment>page title</extracomment>
        <translation>General</translation>
    </message>
    <message id="settings_navigation_title_monitoring">
        <source>Monitoring</source>
        <extracomment>page title</extracomment>
        <translation>Monitoring</translation>
    </message>
    <message id="settings_navigation_title_history">
        <source>History</source>
        <extracomment>page title</extracomment>
        <translation>History</translation>
    </message>
    <message id="settings_navigation_title_storage">
        <source>Storage</source>
        <extracomment>page title</extracomment>
        <translation>Storage</translation>
    </message>
    <message id="settings_section_language">
        <source>Language</source>
        <extracomment>general page section</extracomment>
        <translation>Language</translation>
    </message>
    <message id="settings_language">
        <source>App language</source>
        <extracomment>language picker label</extracomment>
        <translation>App language</translation>
    </message>
    <message id="settings_language_system">
        <source>System Language</source>
        <extracomment>picker option</extracomment>
        <translation>System Language</translation>
    </message>
    <message id="settings_language_english">
        <source>English</source>
        <extracomment>endonym in every table, so a user can always find their language</extracomment>
        <translation>English</translation>
    </message>
    <message id="settings_language_korean">
        <source>한국어</source>
        <extracomment>endonym</extracomment>
        <translation>한국어</translation>
    </message>
    <message id="settings_language_japanese">
        <source>日本語</source>
        <extracomment>endonym</extracomment>
        <translation>日本語</translation>
    </message>
    <message id="settings_language_spanish">
        <source>Español</source>
        <extracomment>endonym</extracomment>
        <translation>Español</translation>
    </message>
    <message id="settings_language_german">
        <source>Deutsch</source>
        <extracomment>endonym</extracomment>
        <translation>Deutsch</translation>
    </message>
    <message id="settings_language_french">
        <source>Français</source>
        <extracomment>endonym</extracomment>
        <translation>Français</translation>
    </message>
    <message id="settings_language_translation_note">
        <source>The language changes immediately, without a restart. Some translations may be imperfect.</source>
        <extracomment>caption under the language picker</extracomment>
        <translation>The language changes immediately, without a restart. Some translations may be imperfect.</translation>
    </message>
    <message id="settings_section_startup">
        <source>Startup</source>
        <extracomment>general page section</extracomment>
        <translation>Startup</translation>
    </message>
    <message id="settings_launch_at_login">
        <source>Launch at login</source>
        <extracomment>toggle (settings and onboarding)</extracomment>
        <translation>Launch at login</translation>
    </message>
    <message id="settings_launch_at_login_enable_failed">
        <source>Couldn't turn on launch at login.</source>
        <extracomment>error alert message</extracomment>
        <translation>Couldn't turn on launch at login.</translation>
    </message>
    <message id="settings_launch_at_login_disable_failed">
        <source>Couldn't turn off launch at login.</source>
        <extracomment>error alert message</extracomment>
        <translation>Couldn't turn off launch at login.</translation>
    </message>
    <message id="settings_section_keyboard">
        <source>Keyboard Shortcut</source>
        <extracomment>general page section</extracomment>
        <translation>Keyboard Shortcut</translation>
    </message>
    <message id="settings_show_velmora_shortcut">
        <source>Show Velmora</source>
        <extracomment>label of the shortcut recorder row; onboarding shortcut card title</extracomment>
        <translation>Show Velmora</translation>
    </message>
    <message id="settings_clear_velmora_shortcut">
        <source>Clear Shortcut</source>
        <extracomment>help text of the clear button</extracomment>
        <translation>Clear Shortcut</translation>
    </message>
    <message id="settings_show_velmora_shortcut_description">
        <source>Press this shortcut in any app to show or hide the clipboard history panel.</source>
        <extracomment>caption</extracomment>
        <translation>Press this shortcut in any app to show or hide the clipboard history panel.</translation>
    </message>
    <message id="settings_record_shortcut">
        <source>Record Shortcut</source>
        <extracomment>recorder placeholder, idle</extracomment>
        <translation>Record Shortcut</translation>
    </message>
    <message id="settings_press_shortcut">
        <source>Press keys…</source>
        <extracomment>recorder placeholder, recording</extracomment>
        <translation>Press keys…</translation>
    </message>
    <message id="settings_section_ui_display">
        <source>Display</source>
        <extracomment>general page section</extracomment>
        <translation>Display</translation>
    </message>
    <message id="settings_show_text_subtype">
        <source>Show text format (plain or formatted)</source>
        <extracomment>toggle</extracomment>
        <translation>Show text format (plain or formatted)</translation>
    </message>
    <message id="text_subtype_plain">
        <source>Plain</source>
        <extracomment>after "Text · "</extracomment>
        <translation>Plain</translation>
    </message>
    <message id="text_subtype_formatted">
        <source>Formatted</source>
        <extracomment>after "Text · "</extracomment>
        <translation>Formatted</translation>
    </message>
    <message id="settings_section_monitoring_control">
        <source>Clipboard Monitoring</source>
        <extracomment>monitoring page section</extracomment>
        <translation>Clipboard Monitoring</translation>
    </message>
    <message id="settings_enable_monitoring">
        <source>Monitor the clipboard</source>
        <extracomment>toggle</extracomment>
        <translation>Monitor the clipboard</translation>
    </message>
    <message id="settings_polling_interval">
        <source>Check interval</source>
        <extracomment>slider label</extracomment>
        <translation>Check interval</translation>
    </message>
    <message id="settings_polling_speed_fast">
        <source>Fast (0.5 s)</source>
        <extracomment>interval 0.5 s</extracomment>
        <translation>Fast (0.5 s)</translation>
    </message>
    <message id="settings_polling_speed_normal">
        <source>Normal (1 s)</source>
        <extracomment>interval 1.0 s</extracomment>
        <translation>Normal (1 s)</translation>
    </message>
    <message id="settings_polling_speed_slow">
        <source>Slow (1.5 s)</source>
        <extracomment>interval 1.5 s</extracomment>
        <translation>Slow (1.5 s)</translation>
    </message>
    <message id="settings_polling_interval_value">
        <source>%1 s</source>
        <extracomment>%1 = any other interval in seconds (a number)</extracomment>
        <translation>%1 s</translation>
    </message>
    <message id="settings_polling_warning">
        <source>Checking this often can use more CPU and battery.</source>
        <extracomment>warning at 0.5 s</extracomment>
        <translation>Checking this often can use more CPU and battery.</translation>
    </message>
    <message id="settings_section_content_filters">
        <source>Content Filters</source>
        <extracomment>monitoring page section</extracomment>
        <translation>Content Filters</translation>
    </message>
    <message id="settings_ignore_self_copied_items">
        <source>Ignore copies made in Velmora</source>
        <extracomment>toggle</extracomment>
        <translation>Ignore copies made in Velmora</translation>
    </message>
    <message id="settings_ignore_self_copied_items_description">
        <source>Don't record what you copy while a Velmora window is in front.</source>
        <extracomment>caption</extracomment>
        <translation>Don't record what you copy while a Velmora window is in front.</translation>
    </message>
    <message id="settings_ignore_sensitive_data">
        <source>Ignore sensitive data</source>
        <extracomment>toggle</extracomment>
        <translation>Ignore sensitive data</translation>
    </message>
    <message id="settings_ignore_sensitive_data_description">
        <source>Skip passwords and other content that apps mark as concealed or temporary.</source>
        <extracomment>caption</extracomment>
        <translation>Skip passwords and other content that apps mark as concealed or temporary.</translation>
    </message>
    <message id="settings_ignore_whitespace_only_text">
        <source>Ignore whitespace-only text</source>
        <extracomment>toggle</extracomment>
        <translation>Ignore whitespace-only text</translation>
    </message>
    <message id="settings_ignore_whitespace_only_text_description">
        <source>Don't record copied text or links that contain only spaces, tabs or line breaks.</source>
        <extracomment>caption</extracomment>
        <translation>Don't record copied text or links that contain only spaces, tabs or line breaks.</translation>
    </message>
    <message id="settings_section_content_processing">
        <source>Text Processing</source>
        <extracomment>monitoring page section</extracomment>
        <translation>Text Processing</translation>
    </message>
    <message id="settings_trim_text_whitespace">
        <source>Trim surrounding whitespace</source>
        <extracomment>toggle</extracomment>
        <translation>Trim surrounding whitespace</translation>
    </message>
    <message id="settings_trim_text_whitespace_description">
        <source>Remove spaces and line breaks at the start and end of copied text and links before saving them.</source>
        <extracomment>caption</extracomment>
        <translation>Remove spaces and line breaks at the start and end of copied text and links before saving them.</translation>
    </message>
    <message id="settings_section_included_types">
        <source>Types to Record</source>
        <extracomment>monitoring page section; toggles use clipboard_item_type_*</extracomment>
        <translation>Types to Record</translation>
    </message>
    <message id="settings_section_excluded_apps">
        <source>Excluded Apps</source>
        <extracomment>monitoring page section</extracomment>
        <translation>Excluded Apps</translation>
    </message>
    <message id="settings_excluded_apps_description">
        <source>Nothing you copy in these apps is recorded.</source>
        <extracomment>caption</extracomment>
        <translation>Nothing you copy in these apps is recorded.</translation>
    </message>
    <message id="settings_reset_excluded_apps">
        <source>Restore Default List</source>
        <extracomment>help text of the reset button</extracomment>
        <translation>Restore Default List</translation>
    </message>
    <message id="settings_select_app">
        <source>Choose an App</source>
        <extracomment>app picker header</extracomment>
        <translation>Choose an App</translation>
    </message>
    <message id="settings_search_apps">
        <source>Search apps</source>
        <extracomment>app picker search placeholder</extracomment>
        <translation>Search apps</translation>
    </message>
    <message id="settings_failed_to_load_apps">
        <source>Couldn't Load Apps</source>
        <extracomment>app picker error</extracomment>
        <translation>Couldn't Load Apps</translation>
    </message>
    <message id="settings_failed_to_load_apps_description">
        <source>The list of installed apps couldn't be read. Close this window and try again.</source>
        <extracomment>app picker error caption</extracomment>
        <translation>The list of installed apps couldn't be read. Close this window and try again.</translation>
    </message>
    <message id="settings_no_apps_found">
        <source>No Apps Found</source>
        <extracomment>app picker empty state</extracomment>
        <translation>No Apps Found</translation>
    </message>
    <message id="settings_section_history_management">
        <source>History Management</source>
        <extracomment>history page section</extracomment>
        <translation>History Management</translation>
    </message>
    <message id="settings_history_retention_days">
        <source>Keep history for</source>
        <extracomment>label above the retention chips</extracomment>
        <translation>Keep history for</translation>
    </message>
    <message id="settings_retention_days_3">
        <source>3 days</source>
        <extracomment>retention chip, 3 days</extracomment>
        <translation>3 days</translation>
    </message>
    <message id="settings_retention_days_30">
        <source>1 month</source>
        <extracomment>30 days</extracomment>
        <translation>1 month</translation>
    </message>
    <message id="settings_retention_days_60">
        <source>2 months</source>
        <extracomment>60 days</extracomment>
        <translation>2 months</translation>
    </message>
    <message id="settings_retention_days_90">
        <source>3 months</source>
        <extracomment>90 days</extracomment>
        <translation>3 months</translation>
    </message>
    <message id="settings_retention_days_180">
        <source>6 months</source>
        <extracomment>180 days</extracomment>
        <translation>6 months</translation>
    </message>
    <message id="settings_retention_days_360">
        <source>1 year</source>
        <extracomment>360 days</extracomment>
        <translation>1 year</translation>
    </message>
    <message id="settings_retention_days_format">
        <source>%1 days</source>
        <extracomment>%1 = any other number of days (integer)</extracomment>
        <translation>%1 days</translation>
    </message>
    <message id="settings_history_retention_description">
        <source>Items older than this are deleted automatically. Bookmarked items are always kept.</source>
        <extracomment>caption</extracomment>
        <translation>Items older than this are deleted automatically. Bookmarked items are always kept.</translation>
    </message>
    <message id="settings_max_bookmark_count">
        <source>Maximum bookmarks</source>
        <extracomment>label above the limit chips</extracomment>
        <translation>Maximum bookmarks</translation>
    </message>
    <message id="settings_bookmark_count_value">
        <source>%1</source>
        <extracomment>%1 = a bookmark limit (5, 25, 50, 100); chip label</extracomment>
        <translation>%1</translation>
    </message>
    <message id="settings_bookmark_protection_description">
        <source>Bookmarked items never expire. When the limit is reached, remove a bookmark before adding a new one.</source>
        <extracomment>caption</extracomment>
        <translation>Bookmarked items never expire. When the limit is reached, remove a bookmark before adding a new one.</translation>
    </message>
    <message id="settings_section_storage_overview">
        <source>Overview</source>
        <extracomment>storage page section</extracomment>
        <translation>Overview</translation>
    </message>
    <message id="settings_total_database_size">
        <source>Total history size</source>
        <extracomment>row label; value is a byte count</extracomment>
        <translation>Total history size</translation>
    </message>
    <message id="settings_section_items_by_type">
        <source>Items by Type</source>
        <extracomment>storage page section</extracomment>
        <translation>Items by Type</translation>
    </message>
    <message id="settings_storage_item_count">
        <source>Items: %1</source>
        <extracomment>%1 = number of items (integer, may be 1)</extracomment>
        <translation>Items: %1</translation>
    </message>
    <message id="settings_clear_button">
        <source>Clear</source>
        <extracomment>storage clear buttons</extracomment>
        <translation>Clear</translation>
    </message>
    <message id="settings_section_danger_zone">
        <source>Danger Zone</source>
        <extracomment>storage page section</extracomment>
        <translation>Danger Zone</translation>
    </message>
    <message id="settings_delete_all_history">
        <source>Delete All History</source>
        <extracomment>danger zone row label</extracomment>
        <translation>Delete All History</translation>
    </message>
    <message id="alert_error_title">
        <source>Error</source>
        <extracomment>alert title</extracomment>
        <translation>Error</translation>
    </message>
    <message id="alert_button_ok">
        <source>OK</source>
        <extracomment>alert button</extracomment>
        <translation>OK</translation>
    </message>
    <message id="alert_button_cancel">
        <source>Cancel</source>
        <extracomment>alert button; also the app picker's close button</extracomment>
        <translation>Cancel</translation>
    </message>
    <message id="alert_button_delete">
        <source>Delete</source>
        <extracomment>destructive alert button</extracomment>
        <translation>Delete</translation>
    </message>
    <message id="alert_settings_delete_failed_title">
        <source>Couldn't Delete Items</source>
        <extracomment>deletion failure alert title</extracomment>
        <translation>Couldn't Delete Items</translation>
    </message>
    <message id="alert_settings_delete_failed_message">
        <source>The history couldn't be saved, so nothing was deleted. Please try again.</source>
        <extracomment>deletion failure message (views and settings)</extracomment>
        <translation>The history couldn't be saved, so nothing was deleted. Please try again.</translation>
    </message>
    <message id="alert_delete_all_history_title">
        <source>Delete All History?</source>
        <extracomment>storage delete-all confirmation</extracomment>
        <translation>Delete All History?</translation>
    </message>
    <message id="alert_clear_all_non_bookmarked_message">
        <source>All items that aren't bookmarked will be deleted. Bookmarked items are kept. This can't be undone.</source>
        <extracomment>storage delete-all confirmation</extracomment>
        <translation>All items that aren't bookmarked will be deleted. Bookmarked items are kept. This can't be undone.</translation>
    </message>
    <message id="alert_retention_change_title">
        <source>Change Retention Period?</source>
        <extracomment>retention confirmation</extracomment>
        <translation>Change Retention Period?</translation>
    </message>
    <message id="alert_retention_change_message">
        <source>Items older than the new retention period will be deleted now (%1 in total). Bookmarked items are kept. This can't be undone.</source>
        <extracomment>%1 = number of items to delete (integer)</extracomment>
        <translation>Items older than the new retention period will be deleted now (%1 in total). Bookmarked items are kept. This can't be undone.</translation>
    </message>
    <message id="alert_bookmark_count_reduce_title">
        <source>Lower Bookmark Limit?</source>
        <extracomment>bookmark limit confirmation</extracomment>
        <translation>Lower Bookmark Limit?</translation>
    </message>
    <message id="alert_bookmark_count_reduce_message">
        <source>The limit will be set to %1 bookmarks. Items that are already bookmarked keep their bookmarks.</source>
        <extracomment>%1 = the new limit (integer)</extracomment>
        <translation>The limit will be set to %1 bookmarks. Items that are already bookmarked keep their bookmarks.</translation>
    </message>
    <message id="alert_bookmark_limit_title">
        <source>Bookmark Limit Reached</source>
        <extracomment>alert title</extracomment>
        <translation>Bookmark Limit Reached</translation>
    </message>
    <message id="alert_bookmark_limit_message">
        <source>You can bookmark up to %1 items. Remove a bookmark, or raise the limit in Settings.</source>
        <extracomment>%1 = the bookmark limit (integer)</extracomment>
        <translation>You can bookmark up to %1 items. Remove a bookmark, or raise the limit in Settings.</translation>
    </message>
    <message id="alert_clear_all_bookmarks_title">
        <source>Remove All Bookmarks</source>
        <extracomment>alert title, its destructive button, and the header button with its help text</extracomment>
        <translation>Remove All Bookmarks</translation>
    </message>
    <message id="alert_clear_all_bookmarks_message">
        <source>The bookmark will be removed from every bookmarked item (%1 in total). The items stay in your history, but they can now expire.</source>
        <extracomment>%1 = number of bookmarked items (integer, may be 0)</extracomment>
        <translation>The bookmark will be removed from every bookmarked item (%1 in total). The items stay in your history, but they can now expire.</translation>
    </message>
    <message id="alert_delete_item_title">
        <source>Delete Item?</source>
        <extracomment>delete confirmation</extracomment>
        <translation>Delete Item?</translation>
    </message>
    <message id="alert_delete_item_message">
        <source>This item will be removed from your history. This can't be undone.</source>
        <extracomment>delete confirmation</extracomment>
        <translation>This item will be removed from your history. This can't be undone.</translation>
    </message>
    <message id="alert_delete_text_history_title">
        <source>Clear Text History?</source>
        <extracomment>clear-by-type confirmation</extracomment>
        <translation>Clear Text History?</translation>
    </message>
    <message id="alert_delete_link_history_title">
        <source>Clear Link History?</source>
        <extracomment>clear-by-type confirmation</extracomment>
        <translation>Clear Link History?</translation>
    </message>
    <message id="alert_delete_file_history_title">
        <source>Clear File History?</source>
        <extracomment>clear-by-type confirmation</extracomment>
        <translation>Clear File History?</translation>
    </message>
    <message id="alert_delete_image_history_title">
        <source>Clear Image History?</source>
        <extracomment>clear-by-type confirmation</extracomment>
        <translation>Clear Image History?</translation>
    </message>
    <message id="alert_delete_app_history_title">
        <source>Clear History from %1?</source>
        <extracomment>%1 = application name (text)</extracomment>
        <translation>Clear History from %1?</translation>
    </message>
    <message id="alert_delete_non_bookmarked_text_message">
        <source>All text items that aren't bookmarked will be deleted (%1 in total). This can't be undone.</source>
        <extracomment>%1 = number of items (integer)</extracomment>
        <translation>All text items that aren't bookmarked will be deleted (%1 in total). This can't be undone.</translation>
    </message>
    <message id="alert_delete_non_bookmarked_links_message">
        <source>All links that aren't bookmarked will be deleted (%1 in total). This can't be undone.</source>
        <extracomment>%1 = number of items (integer)</extracomment>
        <translation>All links that aren't bookmarked will be deleted (%1 in total). This can't be undone.</translation>
    </message>
    <message id="alert_delete_non_bookmarked_files_message">
        <source>All file items that aren't bookmarked will be deleted from your history (%1 in total). The files themselves stay where they are. This can't be undone.</source>
        <extracomment>%1 = number of items (integer); the files on disk are not deleted</extracomment>
        <translation>All file items that aren't bookmarked will be deleted from your history (%1 in total). The files themselves stay where they are. This can't be undone.</translation>
    </message>
    <message id="alert_delete_non_bookmarked_images_message">
        <source>All images that aren't bookmarked will be deleted (%1 in total). This can't be undone.</source>
        <extracomment>%1 = number of items (integer)</extracomment>
        <translation>All images that aren't bookmarked will be deleted (%1 in total). This can't be undone.</translation>
    </message>
    <message id="alert_delete_non_bookmarked_app_message">
        <source>All items from %1 that aren't bookmarked will be deleted (%2 in total). This can't be undone.</source>
        <extracomment>%1 = application name (text), %2 = number of items (integer)</extracomment>
        <translation>All items from %1 that aren't bookmarked will be deleted (%2 in total). This can't be undone.</translation>
    </message>
    <message id="dashboard_section_all_items">
        <source>All Items</source>
        <extracomment>sidebar filter</extracomment>
        <translation>All Items</translation>
    </message>
    <message id="dashboard_section_bookmarked">
        <source>Bookmarked</source>
        <extracomment>sidebar filter</extracomment>
        <translation>Bookmarked</translation>
    </message>
    <message id="dashboard_clear_filter_history">
        <source>Clear History…</source>
        <extracomment>sidebar context menu item; opens a confirmation</extracomment>
        <translation>Clear History…</translation>
    </message>
    <message id="clipboard_item_type_text">
        <source>Text</source>
        <extracomment>entry type</extracomment>
        <translation>Text</translation>
    </message>
    <message id="clipboard_item_type_link">
        <source>Link</source>
        <extracomment>entry type</extracomment>
        <translation>Link</translation>
    </message>
    <message id="clipboard_item_type_file">
        <source>File</source>
        <extracomment>entry type</extracomment>
        <translation>File</translation>
    </message>
    <message id="clipboard_item_type_image">
        <source>Image</source>
        <extracomment>entry type</extracomment>
        <translation>Image</translation>
    </message>
    <message id="clipboard_search_placeholder">
        <source>Search history</source>
        <extracomment>search field placeholder</extracomment>
        <translation>Search history</translation>
    </message>
    <message id="clipboard_search_clear">
        <source>Clear Search</source>
        <extracomment>search clear button</extracomment>
        <translation>Clear Search</translation>
    </message>
    <message id="clipboard_search_no_results">
        <source>No matching items</source>
        <extracomment>search empty state</extracomment>
        <translation>No matching items</translation>
    </message>
    <message id="copy_feedback_message">
        <source>Copied</source>
        <extracomment>copy confirmation overlay</extracomment>
        <translation>Copied</translation>
    </message>
    <message id="empty_state_message">
        <source>No items to show</source>
        <extracomment>empty history (also for an empty filter)</extracomment>
        <translation>No items to show</translation>
    </message>
    <message id="ui_load_more">
        <source>Load More</source>
        <extracomment>footer button</extracomment>
        <translation>Load More</translation>
    </message>
    <message id="ui_layout_grid">
        <source>Show as Grid</source>
        <extracomment>layout switch help (what a click switches to)</extracomment>
        <translation>Show as Grid</translation>
    </message>
    <message id="ui_layout_row">
        <source>Show as List</source>
        <extracomment>layout switch help (what a click switches to)</extracomment>
        <translation>Show as List</translation>
    </message>
    <message id="ui_bookmark_count_format">
        <source>%1 bookmarked</source>
        <extracomment>%1 = number of bookmarked items (integer, may be 0 or 1)</extracomment>
        <translation>%1 bookmarked</translation>
    </message>
    <message id="unknown_app">
        <source>Unknown App</source>
        <extracomment>source application without a name</extracomment>
        <translation>Unknown App</translation>
    </message>
    <message id="multiple_items_format">
        <source>%1 items</source>
        <extracomment>%1 = number of files in a file entry (integer, 0 or 2+)</extracomment>
        <translation>%1 items</translation>
    </message>
    <message id="image_dimensions_format">
        <source>%1 × %2</source>
        <extracomment>%1 = width, %2 = height in pixels (integers)</extracomment>
        <translation>%1 × %2</translation>
    </message>
    <message id="text_character_count">
        <source>%1 characters</source>
        <extracomment>%1 = number of characters (integer)</extracomment>
        <translation>%1 characters</translation>
    </message>
    <message id="file_modified_time_format">
        <source>Modified %1</source>
        <extracomment>%1 = relative time text such as "2 hours ago"</extracomment>
        <translation>Modified %1</translation>
    </message>
    <message id="about_app_name">
        <source>Velmora</source>
        <extracomment>fallback application name</extracomment>
        <translation>Velmora</translation>
    </message>
    <message id="about_version">
        <source>Version %1</source>
        <extracomment>%1 = version text</extracomment>
        <translation>Version %1</translation>
    </message>
    <message id="about_privacy_policy">
        <source>Privacy Policy</source>
        <extracomment>link</extracomment>
        <translation>Privacy Policy</translation>
    </message>
    <message id="about_download_update">
        <source>Download Update</source>
        <extracomment>button; help of the update button without a version</extracomment>
        <translation>Download Update</translation>
    </message>
    <message id="about_up_to_date">
        <source>Velmora is up to date</source>
        <extracomment>update status</extracomment>
        <translation>Velmora is up to date</translation>
    </message>
    <message id="about_update_available">
        <source>Version %1 is available</source>
        <extracomment>%1 = version text</extracomment>
        <translation>Version %1 is available</translation>
    </message>
    <message id="about_show_welcome_guide">
        <source>Show Welcome Guide</source>
        <extracomment>button</extracomment>
        <translation>Show Welcome Guide</translation>
    </message>
    <message id="about_copyright">
        <source>© Velmora. All rights reserved.</source>
        <extracomment>caption line</extracomment>
        <translation>© Velmora. All rights reserved.</translation>
    </message>
    <message id="onboarding_window_title">
        <source>Welcome Guide</source>
        <extracomment>onboarding window title</extracomment>
        <translation>Welcome Guide</translation>
    </message>
    <message id="onboarding_button_previous">
        <source>Back</source>
        <extracomment>navigation</extracomment>
        <translation>Back</translation>
    </message>
    <message id="onboarding_button_next">
        <source>Next</source>
        <extracomment>navigation</extracomment>
        <translation>Next</translation>
    </message>
    <message id="onboarding_button_get_started">
        <source>Get Started</source>
        <extracomment>last page button</extracomment>
        <translation>Get Started</translation>
    </message>
    <message id="onboarding_welcome_title">
        <source>Welcome to Velmora</source>
        <extracomment>welcome page</extracomment>
        <translation>Welcome to Velmora</translation>
    </message>
    <message id="onboarding_welcome_subtitle">
        <source>Everything you copy, always within reach</source>
        <extracomment>welcome page</extracomment>
        <translation>Everything you copy, always within reach</translation>
    </message>
    <message id="onboarding_welcome_body">
        <source>Velmora keeps a history of the text, links, files and images you copy, so you can find them again and paste them wherever you need.</source>
        <extracomment>welcome page</extracomment>
        <translation>Velmora keeps a history of the text, links, files and images you copy, so you can find them again and paste them wherever you need.</translation>
    </message>
    <message id="onboarding_open_title">
        <source>How to Open Velmora</source>
        <extracomment>how-to-open page</extracomment>
        <translation>How to Open Velmora</translation>
    </message>
    <message id="onboarding_open_subtitle">
        <source>Reach your history from the system tray or with a keyboard shortcut.</source>
        <extracomment>how-to-open page</extracomment>
        <translation>Reach your history from the system tray or with a keyboard shortcut.</translation>
    </message>
    <message id="onboarding_open_menubar_title">
        <source>System tray icon</source>
        <extracomment>card title (the status item)</extracomment>
        <translation>System tray icon</translation>
    </message>
    <message id="onboarding_open_menubar_body">
        <source>Click the Velmora icon to open your history. Right-click it for Settings and Quit.</source>
        <extracomment>card body</extracomment>
        <translation>Click the Velmora icon to open your history. Right-click it for Settings and Quit.</translation>
    </message>
    <message id="onboarding_optional_badge">
        <source>Optional</source>
        <extracomment>badge beside a card title</extracomment>
        <translation>Optional</translation>
    </message>
    <message id="onboarding_open_shortcut_optional_hint">
        <source>Set a shortcut to show or hide Velmora from any app. You can change it later in Settings.</source>
        <extracomment>shortcut card caption</extracomment>
        <translation>Set a shortcut to show or hide Velmora from any app. You can change it later in Settings.</translation>
    </message>
    <message id="onboarding_open_launch_at_login_optional_hint">
        <source>Start Velmora automatically when you log in, so nothing you copy is missed.</source>
        <extracomment>launch-at-login card caption</extracomment>
        <translation>Start Velmora automatically when you log in, so nothing you copy is missed.</translation>
    </message>
    <message id="onboarding_features_title">
        <source>What Velmora Keeps</source>
        <extracomment>features page</extracomment>
        <translation>What Velmora Keeps</translation>
    </message>
    <message id="onboarding_features_subtitle">
        <source>Everything you copy, ready to use again</source>
        <extracomment>features page</extracomment>
        <translation>Everything you copy, ready to use again</translation>
    </message>
    <message id="onboarding_features_body">
        <source>Search, filter and copy items again with a click or the keyboard. Items expire after the period you choose, unless you bookmark them.</source>
        <extracomment>features page</extracomment>
        <translation>Search, filter and copy items again with a click or the keyboard. Items expire after the period you choose, unless you bookmark them.</translation>
    </message>
    <message id="onboarding_feature_text">
        <source>Plain and formatted text</source>
        <extracomment>feature card</extracomment>
        <translation>Plain and formatted text</translation>
    </message>
    <message id="onboarding_feature_link">
        <source>Links with page previews</source>
        <extracomment>feature card</extracomment>
        <translation>Links with page previews</translation>
    </message>
    <message id="onboarding_feature_file">
        <source>Files and folders</source>
        <extracomment>feature card</extracomment>
        <translation>Files and folders</translation>
    </message>
    <message id="onboarding_feature_image">
        <source>Images and screenshots</source>
        <extracomment>feature card</extracomment>
        <translation>Images and screenshots</translation>
    </message>
    <message id="onboarding_feature_bookmark">
        <source>Bookmarks that never expire</source>
        <extracomment>feature card</extracomment>
        <translation>Bookmarks that never expire</translation>
    </message>
    <message id="onboarding_privacy_title">
        <source>Your Data Stays with You</source>
        <extracomment>privacy page</extracomment>
        <translation>Your Data Stays with You</translation>
    </message>
    <message id="onboarding_privacy_subtitle">
        <source>Private by design</source>
        <extracomment>privacy page</extracomment>
        <translation>Private by design</translation>
    </message>
    <message id="onboarding_privacy_body">
        <source>Your history is stored only on this computer. Content that apps mark as sensitive, such as passwords, is skipped, and you can exclude apps in Settings.</source>
        <extracomment>privacy page</extracomment>
        <translation>Your history is stored only on this computer. Content that apps mark as sensitive, such as passwords, is skipped, and you can exclude apps in Settings.</translation>
    </message>
    <message id="update_dialog_title">
        <source>Software Update</source>
        <extracomment>title of the update check dialog</extracomment>
        <translation>Software Update</translation>
    </message>
    <message id="update_dialog_found_message">
        <source>Velmora %1 is available. You have version %2.</source>
        <extracomment>update check dialog; %1 = new version, %2 = running version</extracomment>
        <translation>Velmora %1 is available. You have version %2.</translation>
    </message>
    <message id="update_dialog_failed_message">
        <source>Velmora couldn't check for updates. Check your internet connection and try again later.</source>
        <extracomment>update check dialog</extracomment>
        <translation>Velmora couldn't check for updates. Check your internet connection and try again later.</translation>
    </message>
    <message id="update_dialog_later">
        <source>Later</source>
        <extracomment>button of the update check dialog</extracomment>
        <translation>Later</translation>
    </message>
    <message id="update_dialog_ok">
        <source>OK</source>
        <extracomment>button of the update check dialog</extracomment>
        <translation>OK</translation>
    </message>
    <message id="settings_shortcut_taken_format">
        <source>%1 is already used by another app. Choose a different shortcut.</source>
        <extracomment>message under the shortcut recorder; %1 is the key combination</extracomment>
        <translation>%1 is already used by another app. Choose a different shortcut.</translation>
    </message>
    <message id="settings_shortcut_needs_modifier">
        <source>Include Ctrl, Alt or Super (function keys F1–F35 also work alone).</source>
        <extracomment>message under the shortcut recorder when a plain key was pressed</extracomment>
        <translation>Include Ctrl, Alt or Super (function keys F1–F35 also work alone).</translation>
    </message>
    <message id="settings_shortcut_unavailable_hint">
        <source>This desktop does not let apps set global shortcuts. Bind the command velmora --toggle-panel to a key in your desktop's keyboard settings.</source>
        <extracomment>message under the shortcut recorder; the command is typed literally</extracomment>
        <translation>This desktop does not let apps set global shortcuts. Bind the command velmora --toggle-panel to a key in your desktop's keyboard settings.</translation>
    </message>
    <message id="settings_shortcut_no_such_key">
        <source>This key is not on the current keyboard layout. Choose a different shortcut.</source>
        <extracomment>message under the shortcut recorder</extracomment>
        <translation>This key is not on the current keyboard layout. Choose a different shortcut.</translation>
    </message>
    <message id="alert_bookmark_save_failed_title">
        <source>Couldn't Change Bookmarks</source>
        <extracomment>alert title when a bookmark change could not be saved</extracomment>
        <translation>Couldn't Change Bookmarks</translation>
    </message>
    <message id="alert_bookmark_save_failed_message">
        <source>The history couldn't be saved, so the bookmarks were left as they were. Please try again.</source>
        <extracomment>alert message when a bookmark change or removing all bookmarks could not be saved</extracomment>
        <translation>The history couldn't be saved, so the bookmarks were left as they were. Please try again.</translation>
    </message>
    <message id="item_action_open_link">
        <source>Open Link</source>
        <extracomment>button of an entry's action bar that opens the link in the web browser (tooltip and accessible name)</extracomment>
        <translation>Open Link</translation>
    </message>
    <message id="item_action_reveal_file">
        <source>Show in File Manager</source>
        <extracomment>button of a file entry's action bar that shows the file in the file manager (tooltip and accessible name)</extracomment>
        <translation>Show in File Manager</translation>
    </message>
    <message id="item_action_copy">
        <source>Copy</source>
        <extracomment>button of an entry's action bar that copies the entry back to the clipboard (tooltip and accessible name)</extracomment>
        <translation>Copy</translation>
    </message>
    <message id="item_action_bookmark">
        <source>Bookmark</source>
        <extracomment>button of an entry's action bar that bookmarks the entry (tooltip and accessible name)</extracomment>
        <translation>Bookmark</translation>
    </message>
    <message id="item_action_remove_bookmark">
        <source>Remove Bookmark</source>
        <extracomment>button of a bookmarked entry's action bar that removes its bookmark (tooltip and accessible name)</extracomment>
        <translation>Remove Bookmark</translation>
    </message>
    <message id="item_action_delete">
        <source>Delete</source>
        <extracomment>button of an entry's action bar that deletes the entry (tooltip and accessible name)</extracomment>
        <translation>Delete</translation>
    </message>
    <message id="ui_expand_window">
        <source>Open in Larger Window</source>
        <extracomment>header button of the compact panel that opens the larger history window (tooltip and accessible name)</extracomment>
        <translation>Open in Larger Window</translation>
    </message>
    <message id="settings_add_excluded_app">
        <source>Add App…</source>
        <extracomment>button under the excluded apps list that opens the app picker (tooltip and accessible name)</extracomment>
        <translation>Add App…</translation>
    </message>
    <message id="settings_remove_excluded_app">
        <source>Remove Selected App</source>
        <extracomment>button under the excluded apps list that removes the selected app (tooltip and accessible name)</extracomment>
        <translation>Remove Selected App</translation>
    </message>
    <message id="store_damaged_title">
        <source>Velmora’s history is damaged</source>
        <extracomment>title of the dialog shown once when the history file turns out to be damaged while Velmora runs</extracomment>
        <translation>Velmora’s history is damaged</translation>
    </message>
    <message id="store_damaged_message">
        <source>The history file “%1” is damaged. New copies cannot be kept in it, and Velmora does not show copies it could not save.

To start a new history, quit Velmora, move “%2” and the files “%2-wal” and “%2-shm” beside it out of the folder “%3”, and start Velmora again. Velmora does not change or remove the damaged file itself; keep it if you want to try to recover its entries.</source>
        <extracomment>text of that dialog; %1 the history file path, %2 its file name, %3 its folder</extracomment>
        <translation>The history file “%1” is damaged. New copies cannot be kept in it, and Velmora does not show copies it could not save.

To start a new history, quit Velmora, move “%2” and the files “%2-wal” and “%2-shm” beside it out of the folder “%3”, and start Velmora again. Velmora does not change or remove the damaged file itself; keep it if you want to try to recover its entries.</translation>
    </message>
    <message id="store_open_failure_message">
        <source>Velmora cannot open its history file “%1” and has to quit.

Details: %2

The file has been left as it is. When its folder is read-only or its disk is full, make room or make the folder writable; when the file is damaged or was written by another version, move it aside to start a new history. Then start Velmora again.</source>
        <extracomment>text of the dialog shown before Velmora quits because its history file cannot be opened; %1 the file path, %2 the technical reason (English, from the database)</extracomment>
        <translation>Velmora cannot open its history file “%1” and has to quit.

Details: %2

The file has been left as it is. When its folder is read-only or its disk is full, make room or make the folder writable; when the file is damaged or was written by another version, move it aside to start a new history. Then start Velmora again.</translation>
    </message>
    <message id="store_save_failed_title">
        <source>Velmora cannot save new copies</source>
        <extracomment>title of the dialog shown when copies cannot be saved to the history file (once per cause until a save succeeds)</extracomment>
        <translation>Velmora cannot save new copies</translation>
    </message>
    <message id="store_save_failed_disk_full">
        <source>The disk that holds Velmora’s history file “%1” is full, so new copies cannot be saved.

Free some space on that disk (the history is in the folder “%2”). Velmora keeps the new copies meanwhile and tries again by itself. Copies that are still unsaved when Velmora quits are lost.</source>
        <extracomment>text of that dialog when the disk is full; %1 the history file path, %2 its folder</extracomment>
        <translation>The disk that holds Velmora’s history file “%1” is full, so new copies cannot be saved.

Free some space on that disk (the history is in the folder “%2”). Velmora keeps the new copies meanwhile and tries again by itself. Copies that are still unsaved when Velmora quits are lost.</translation>
    </message>
    <message id="store_save_failed_not_writable">
        <source>Velmora may not write to its history file “%1”, so new copies cannot be saved.

Check the permissions of that file and of its folder “%2”: you must be able to write to both. Velmora keeps the new copies meanwhile and tries again by itself. Copies that are still unsaved when Velmora quits are lost.

Details: %3</source>
        <extracomment>text of that dialog when the file or its folder cannot be written; %1 the history file path, %2 its folder, %3 the technical reason (English, from the database)</extracomment>
        <translation>Velmora may not write to its history file “%1”, so new copies cannot be saved.

Check the permissions of that file and of its folder “%2”: you must be able to write to both. Velmora keeps the new copies meanwhile and tries again by itself. Copies that are still unsaved when Velmora quits are lost.

Details: %3</translation>
    </message>
    <message id="store_save_failed_other">
        <source>Velmora could not save new copies to its history file “%1”.

Velmora keeps the new copies meanwhile and tries again by itself. Copies that are still unsaved when Velmora quits are lost.

Details: %2</source>
        <extracomment>text of that dialog for other causes; %1 the history file path, %2 the technical reason (English, from the database)</extracomment>
        <translation>Velmora could not save new copies to its history file “%1”.

Velmora keeps the new copies meanwhile and tries again by itself. Copies that are still unsaved when Velmora quits are lost.

Details: %2</translation>
    </message>
    <message id="accessibility_filters">
        <source>Filters</source>
        <extracomment>accessible name of the history windows' filter list</extracomment>
        <translation>Filters</translation>
    </message>
    <message id="accessibility_entries_keys">
        <source>Arrow keys select an entry. Tab and Shift+Tab move through its actions and wrap around; Escape returns to the entry. F6 moves to the next part of the window.</source>
        <extracomment>accessible description of the history windows' list of entries: the keys that work in it and the way out of an entry's actions</extracomment>
        <translation>Arrow keys select an entry. Tab and Shift+Tab move through its actions and wrap around; Escape returns to the entry. F6 moves to the next part of the window.</translation>
    </message>
    <message id="accessibility_option_format">
        <source>%1: %2</source>
        <extracomment>accessible name of a settings option chip; %1 = what the row sets, %2 = the option</extracomment>
        <translation>%1: %2</translation>
    </message>
    <message id="settings_clear_text_history">
        <source>Clear Text History</source>
        <extracomment>accessible name of the storage page's clear button of text entries</extracomment>
        <translation>Clear Text History</translation>
    </message>
    <message id="settings_clear_link_history">
        <source>Clear Link History</source>
        <extracomment>accessible name of the storage page's clear button of links</extracomment>
        <translation>Clear Link History</translation>
    </message>
    <message id="settings_clear_file_history">
        <source>Clear File History</source>
        <extracomment>accessible name of the storage page's clear button of files</extracomment>
        <translation>Clear File History</translation>
    </message>
    <message id="settings_clear_image_history">
        <source>Clear Image History</source>
        <extracomment>accessible name of the storage page's clear button of images</extracomment>
        <translation>Clear Image History</translation>
    </message>
    <message id="accessibility_shortcut_field_format">
        <source>Shortcut for “%1”</source>
        <extracomment>accessible name of a shortcut recorder; %1 = what the shortcut does (Show Velmora)</extracomment>
        <translation>Shortcut for “%1”</translation>
    </message>
    <message id="accessibility_clear_shortcut_format">
        <source>Clear Shortcut for “%1”</source>
        <extracomment>accessible name of a shortcut's clear button; %1 = what the shortcut does (Show Velmora)</extracomment>
        <translation>Clear Shortcut for “%1”</translation>
    </message>
    <message id="alert_open_link_failed_title">
        <source>Couldn't Open the Link</source>
        <extracomment>alert title when the desktop has no application for web addresses</extracomment>
        <translation>Couldn't Open the Link</translation>
    </message>
    <message id="alert_open_link_failed_message">
        <source>No app on this desktop opens web addresses. Install a web browser or choose a default one, then try again.</source>
        <extracomment>alert message when the desktop has no application for web addresses</extracomment>
        <translation>No app on this desktop opens web addresses. Install a web browser or choose a default one, then try again.</translation>
    </message>
    <message id="alert_reveal_file_failed_title">
        <source>Couldn't Show the File</source>
        <extracomment>alert title when neither a file manager nor the default app for folders could show a file entry</extracomment>
        <translation>Couldn't Show the File</translation>
    </message>
    <message id="alert_reveal_file_failed_message">
        <source>No file manager on this desktop could show it, or its folder no longer exists. Install a file manager or choose a default app for folders, then try again.</source>
        <extracomment>alert message when neither a file manager nor the default app for folders could show a file entry</extracomment>
        <translation>No file manager on this desktop could show it, or its folder no longer exists. Install a file manager or choose a default app for folders, then try again.</translation>
    </message>
</context>
</TS>
