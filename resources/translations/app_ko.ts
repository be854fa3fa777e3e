<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR" sourcelanguage="en_US">
<context>
    <name></name>
    <message id="menu_settings">
        <source>Settings</source>
        <extracomment>status menu item, settings window title, settings button help</extracomment>
        <translation>설정</translation>
    </message>
    <message id="menu_quit">
        <source>Quit Velmora</source>
        <extracomment>status menu item</extracomment>
        <translation>Velmora 종료</translation>
    </message>
    <message id="menu_dashboard">
        <source>Clipboard History</source>
        <extracomment>expanded window title and help of the expand button</extracomment>
        <translation>클립보드 기록</translation>
    </message>
    <message id="settings_section_general">
        <source>General</source>
        <extracomment>settings sidebar</extracomment>
        <translation>일반</translation>
    </message>
    <message id="settings_section_monitoring">
        <source>Monitoring</source>
        <extracomment>settings sidebar</extracomment>
        <translation>모니터링</translation>
    </message>
    <message id="settings_section_history">
        <source>History</source>
        <extracomment>settings sidebar</extracomment>
        <translation>기록</translation>
    </message>
    <message id="settings_section_storage">
        <source>Storage</source>
        <extracomment>settings sidebar</extracomment>
        <translation>저장 공간</translation>
    </message>
    <message id="settings_section_about">
        <source>About</source>
        <extracomment>settings sidebar</extracomment>
        <translation>정보</translation>
    </message>
    <message id="settings_navigation_title_general">
        <source>General</source>
        <extracomment>page title</extracomment>
        <translation>일반</translation>
    </message>
    <message id="settings_navigation_title_monitoring">
        <source>Monitoring</source>
        <extracomment>page title</extracomment>
        <translation>모니터링</translation>
    </message>
    <message id="settings_navigation_title_history">
        <source>History</source>
        <extracomment>page title</extracomment>
        <translation>기록</translation>
    </message>
    <message id="settings_navigation_title_storage">
        <source>Storage</source>
        <extracomment>page title</extracomment>
        <translation>저장 공간</translation>
    </message>
    <message id="settings_section_language">
        <source>Language</source>
        <extracomment>general page section</extracomment>
        <translation>언어</translation>
    </message>
    <message id="settings_language">
        <source>App language</source>
        <extracomment>language picker label</extracomment>
        <translation>앱 언어</translation>
    </message>
    <message id="settings_language_system">
        <source>System Language</source>
        <extracomment>picker option</extracomment>
        <translation>시스템 언어</translation>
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
        <translation>재시작하지 않아도 언어가 바로 바뀝니다. 일부 번역은 정확하지 않을 수 있습니다.</translation>
    </message>
    <message id="settings_section_startup">
        <source>Startup</source>
        <extracomment>general page section</extracomment>
        <translation>시작</translation>
    </message>
    <message id="settings_launch_at_login">
        <source>Launch at login</source>
        <extracomment>toggle (settings and onboarding)</extracomment>
        <translation>로그인 시 실행</translation>
    </message>
    <message id="settings_launch_at_login_enable_failed">
        <source>Couldn't turn on launch at login.</source>
        <extracomment>error alert message</extracomment>
        <translation>로그인 시 실행을 켜지 못했습니다.</translation>
    </message>
    <message id="settings_launch_at_login_disable_failed">
        <source>Couldn't turn off launch at login.</source>
        <extracomment>error alert message</extracomment>
        <translation>로그인 시 실행을 끄지 못했습니다.</translation>
    </message>
    <message id="settings_section_keyboard">
        <source>Keyboard Shortcut</source>
        <extracomment>general page section</extracomment>
        <translation>키보드 단축키</translation>
    </message>
    <message id="settings_show_velmora_shortcut">
        <source>Show Velmora</source>
        <extracomment>label of the shortcut recorder row; onboarding shortcut card title</extracomment>
        <translation>Velmora 열기</translation>
    </message>
    <message id="settings_clear_velmora_shortcut">
        <source>Clear Shortcut</source>
        <extracomment>help text of the clear button</extracomment>
        <translation>단축키 지우기</translation>
    </message>
    <message id="settings_show_velmora_shortcut_description">
        <source>Press this shortcut in any app to show or hide the clipboard history panel.</source>
        <extracomment>caption</extracomment>
        <translation>어느 앱에서든 이 단축키를 누르면 클립보드 기록 패널을 열거나 닫을 수 있습니다.</translation>
    </message>
    <message id="settings_record_shortcut">
        <source>Record Shortcut</source>
        <extracomment>recorder placeholder, idle</extracomment>
        <translation>단축키 설정</translation>
    </message>
    <message id="settings_press_shortcut">
        <source>Press keys…</source>
        <extracomment>recorder placeholder, recording</extracomment>
        <translation>키를 누르세요…</translation>
    </message>
    <message id="settings_section_ui_display">
        <source>Display</source>
        <extracomment>general page section</extracomment>
        <translation>표시</translation>
    </message>
    <message id="settings_show_text_subtype">
        <source>Show text format (plain or formatted)</source>
        <extracomment>toggle</extracomment>
        <translation>텍스트 형식 표시(일반 또는 서식 있음)</translation>
    </message>
    <message id="text_subtype_plain">
        <source>Plain</source>
        <extracomment>after "Text · "</extracomment>
        <translation>일반</translation>
    </message>
    <message id="text_subtype_formatted">
        <source>Formatted</source>
        <extracomment>after "Text · "</extracomment>
        <translation>서식 있음</translation>
    </message>
    <message id="settings_section_monitoring_control">
        <source>Clipboard Monitoring</source>
        <extracomment>monitoring page section</extracomment>
        <translation>클립보드 모니터링</translation>
    </message>
    <message id="settings_enable_monitoring">
        <source>Monitor the clipboard</source>
        <extracomment>toggle</extracomment>
        <translation>클립보드 모니터링 사용</translation>
    </message>
    <message id="settings_polling_interval">
        <source>Check interval</source>
        <extracomment>slider label</extracomment>
        <translation>확인 간격</translation>
    </message>
    <message id="settings_polling_speed_fast">
        <source>Fast (0.5 s)</source>
        <extracomment>interval 0.5 s</extracomment>
        <translation>빠름(0.5초)</translation>
    </message>
    <message id="settings_polling_speed_normal">
        <source>Normal (1 s)</source>
        <extracomment>interval 1.0 s</extracomment>
        <translation>보통(1초)</translation>
    </message>
    <message id="settings_polling_speed_slow">
        <source>Slow (1.5 s)</source>
        <extracomment>interval 1.5 s</extracomment>
        <translation>느림(1.5초)</translation>
    </message>
    <message id="settings_polling_interval_value">
        <source>%1 s</source>
        <extracomment>%1 = any other interval in seconds (a number)</extracomment>
        <translation>%1초</translation>
    </message>
    <message id="settings_polling_warning">
        <source>Checking this often can use more CPU and battery.</source>
        <extracomment>warning at 0.5 s</extracomment>
        <translation>이렇게 자주 확인하면 CPU와 배터리를 더 많이 사용할 수 있습니다.</translation>
    </message>
    <message id="settings_section_content_filters">
        <source>Content Filters</source>
        <extracomment>monitoring page section</extracomment>
        <translation>콘텐츠 필터</translation>
    </message>
    <message id="settings_ignore_self_copied_items">
        <source>Ignore copies made in Velmora</source>
        <extracomment>toggle</extracomment>
        <translation>Velmora에서 복사한 항목 무시</translation>
    </message>
    <message id="settings_ignore_self_copied_items_description">
        <source>Don't record what you copy while a Velmora window is in front.</source>
        <extracomment>caption</extracomment>
        <translation>Velmora 창이 맨 앞에 있는 동안 복사한 내용은 기록하지 않습니다.</translation>
    </message>
    <message id="settings_ignore_sensitive_data">
        <source>Ignore sensitive data</source>
        <extracomment>toggle</extracomment>
        <translation>민감한 데이터 무시</translation>
    </message>
    <message id="settings_ignore_sensitive_data_description">
        <source>Skip passwords and other content that apps mark as concealed or temporary.</source>
        <extracomment>caption</extracomment>
        <translation>앱이 숨김 또는 임시로 표시한 비밀번호 등의 내용은 기록하지 않습니다.</translation>
    </message>
    <message id="settings_ignore_whitespace_only_text">
        <source>Ignore whitespace-only text</source>
        <extracomment>toggle</extracomment>
        <translation>공백만 있는 텍스트 무시</translation>
    </message>
    <message id="settings_ignore_whitespace_only_text_description">
        <source>Don't record copied text or links that contain only spaces, tabs or line breaks.</source>
        <extracomment>caption</extracomment>
        <translation>공백, 탭, 줄바꿈만 있는 텍스트나 링크는 기록하지 않습니다.</translation>
    </message>
    <message id="settings_section_content_processing">
        <source>Text Processing</source>
        <extracomment>monitoring page section</extracomment>
        <translation>텍스트 처리</translation>
    </message>
    <message id="settings_trim_text_whitespace">
        <source>Trim surrounding whitespace</source>
        <extracomment>toggle</extracomment>
        <translation>앞뒤 공백 제거</translation>
    </message>
    <message id="settings_trim_text_whitespace_description">
        <source>Remove spaces and line breaks at the start and end of copied text and links before saving them.</source>
        <extracomment>caption</extracomment>
        <translation>복사한 텍스트와 링크를 저장하기 전에 앞뒤의 공백과 줄바꿈을 제거합니다.</translation>
    </message>
    <message id="settings_section_included_types">
        <source>Types to Record</source>
        <extracomment>monitoring page section; toggles use clipboard_item_type_*</extracomment>
        <translation>기록할 유형</translation>
    </message>
    <message id="settings_section_excluded_apps">
        <source>Excluded Apps</source>
        <extracomment>monitoring page section</extracomment>
        <translation>제외된 앱</translation>
    </message>
    <message id="settings_excluded_apps_description">
        <source>Nothing you copy in these apps is recorded.</source>
        <extracomment>caption</extracomment>
        <translation>이 앱에서 복사한 내용은 기록되지 않습니다.</translation>
    </message>
    <message id="settings_reset_excluded_apps">
        <source>Restore Default List</source>
        <extracomment>help text of the reset button</extracomment>
        <translation>기본 목록으로 복원</translation>
    </message>
    <message id="settings_select_app">
        <source>Choose an App</source>
        <extracomment>app picker header</extracomment>
        <translation>앱 선택</translation>
    </message>
    <message id="settings_search_apps">
        <source>Search apps</source>
        <extracomment>app picker search placeholder</extracomment>
        <translation>앱 검색</translation>
    </message>
    <message id="settings_failed_to_load_apps">
        <source>Couldn't Load Apps</source>
        <extracomment>app picker error</extracomment>
        <translation>앱 목록을 불러오지 못했습니다</translation>
    </message>
    <message id="settings_failed_to_load_apps_description">
        <source>The list of installed apps couldn't be read. Close this window and try again.</source>
        <extracomment>app picker error caption</extracomment>
        <translation>설치된 앱 목록을 읽을 수 없습니다. 이 창을 닫고 다시 시도하세요.</translation>
    </message>
    <message id="settings_no_apps_found">
        <source>No Apps Found</source>
        <extracomment>app picker empty state</extracomment>
        <translation>검색된 앱 없음</translation>
    </message>
    <message id="settings_section_history_management">
        <source>History Management</source>
        <extracomment>history page section</extracomment>
        <translation>기록 관리</translation>
    </message>
    <message id="settings_history_retention_days">
        <source>Keep history for</source>
        <extracomment>label above the retention chips</extracomment>
        <translation>기록 보관 기간</translation>
    </message>
    <message id="settings_retention_days_3">
        <source>3 days</source>
        <extracomment>retention chip, 3 days</extracomment>
        <translation>3일</translation>
    </message>
    <message id="settings_retention_days_30">
        <source>1 month</source>
        <extracomment>30 days</extracomment>
        <translation>1개월</translation>
    </message>
    <message id="settings_retention_days_60">
        <source>2 months</source>
        <extracomment>60 days</extracomment>
        <translation>2개월</translation>
    </message>
    <message id="settings_retention_days_90">
        <source>3 months</source>
        <extracomment>90 days</extracomment>
        <translation>3개월</translation>
    </message>
    <message id="settings_retention_days_180">
        <source>6 months</source>
        <extracomment>180 days</extracomment>
        <translation>6개월</translation>
    </message>
    <message id="settings_retention_days_360">
        <source>1 year</source>
        <extracomment>360 days</extracomment>
        <translation>1년</translation>
    </message>
    <message id="settings_retention_days_format">
        <source>%1 days</source>
        <extracomment>%1 = any other number of days (integer)</extracomment>
        <translation>%1일</translation>
    </message>
    <message id="settings_history_retention_description">
        <source>Items older than this are deleted automatically. Bookmarked items are always kept.</source>
        <extracomment>caption</extracomment>
        <translation>이 기간보다 오래된 항목은 자동으로 삭제됩니다. 북마크한 항목은 항상 보관됩니다.</translation>
    </message>
    <message id="settings_max_bookmark_count">
        <source>Maximum bookmarks</source>
        <extracomment>label above the limit chips</extracomment>
        <translation>최대 북마크 수</translation>
    </message>
    <message id="settings_bookmark_count_value">
        <source>%1</source>
        <extracomment>%1 = a bookmark limit (5, 25, 50, 100); chip label</extracomment>
        <translation>%1개</translation>
    </message>
    <message id="settings_bookmark_protection_description">
        <source>Bookmarked items never expire. When the limit is reached, remove a bookmark before adding a new one.</source>
        <extracomment>caption</extracomment>
        <translation>북마크한 항목은 만료되지 않습니다. 한도에 도달하면 새 북마크를 추가하기 전에 기존 북마크를 해제하세요.</translation>
    </message>
    <message id="settings_section_storage_overview">
        <source>Overview</source>
        <extracomment>storage page section</extracomment>
        <translation>개요</translation>
    </message>
    <message id="settings_total_database_size">
        <source>Total history size</source>
        <extracomment>row label; value is a byte count</extracomment>
        <translation>전체 기록 크기</translation>
    </message>
    <message id="settings_section_items_by_type">
        <source>Items by Type</source>
        <extracomment>storage page section</extracomment>
        <translation>유형별 항목</translation>
    </message>
    <message id="settings_storage_item_count">
        <source>Items: %1</source>
        <extracomment>%1 = number of items (integer, may be 1)</extracomment>
        <translation>항목 %1개</translation>
    </message>
    <message id="settings_clear_button">
        <source>Clear</source>
        <extracomment>storage clear buttons</extracomment>
        <translation>지우기</translation>
    </message>
    <message id="settings_section_danger_zone">
        <source>Danger Zone</source>
        <extracomment>storage page section</extracomment>
        <translation>위험 구역</translation>
    </message>
    <message id="settings_delete_all_history">
        <source>Delete All History</source>
        <extracomment>danger zone row label</extracomment>
        <translation>모든 기록 삭제</translation>
    </message>
    <message id="alert_error_title">
        <source>Error</source>
        <extracomment>alert title</extracomment>
        <translation>오류</translation>
    </message>
    <message id="alert_button_ok">
        <source>OK</source>
        <extracomment>alert button</extracomment>
        <translation>확인</translation>
    </message>
    <message id="alert_button_cancel">
        <source>Cancel</source>
        <extracomment>alert button; also the app picker's close button</extracomment>
        <translation>취소</translation>
    </message>
    <message id="alert_button_delete">
        <source>Delete</source>
        <extracomment>destructive alert button</extracomment>
        <translation>삭제</translation>
    </message>
    <message id="alert_settings_delete_failed_title">
        <source>Couldn't Delete Items</source>
        <extracomment>deletion failure alert title</extracomment>
        <translation>항목을 삭제하지 못했습니다</translation>
    </message>
    <message id="alert_settings_delete_failed_message">
        <source>The history couldn't be saved, so nothing was deleted. Please try again.</source>
        <extracomment>deletion failure message (views and settings)</extracomment>
        <translation>기록을 저장할 수 없어 아무것도 삭제되지 않았습니다. 다시 시도해 주세요.</translation>
    </message>
    <message id="alert_delete_all_history_title">
        <source>Delete All History?</source>
        <extracomment>storage delete-all confirmation</extracomment>
        <translation>모든 기록을 삭제하시겠습니까?</translation>
    </message>
    <message id="alert_clear_all_non_bookmarked_message">
        <source>All items that aren't bookmarked will be deleted. Bookmarked items are kept. This can't be undone.</source>
        <extracomment>storage delete-all confirmation</extracomment>
        <translation>북마크하지 않은 모든 항목이 삭제됩니다. 북마크한 항목은 유지됩니다. 이 작업은 되돌릴 수 없습니다.</translation>
    </message>
    <message id="alert_retention_change_title">
        <source>Change Retention Period?</source>
        <extracomment>retention confirmation</extracomment>
        <translation>보관 기간을 변경하시겠습니까?</translation>
    </message>
    <message id="alert_retention_change_message">
        <source>Items older than the new retention period will be deleted now (%1 in total). Bookmarked items are kept. This can't be undone.</source>
        <extracomment>%1 = number of items to delete (integer)</extracomment>
        <translation>새 보관 기간보다 오래된 항목 %1개가 지금 삭제됩니다. 북마크한 항목은 유지됩니다. 이 작업은 되돌릴 수 없습니다.</translation>
    </message>
    <message id="alert_bookmark_count_reduce_title">
        <source>Lower Bookmark Limit?</source>
        <extracomment>bookmark limit confirmation</extracomment>
        <translation>북마크 한도를 낮추시겠습니까?</translation>
    </message>
    <message id="alert_bookmark_count_reduce_message">
        <source>The limit will be set to %1 bookmarks. Items that are already bookmarked keep their bookmarks.</source>
        <extracomment>%1 = the new limit (integer)</extracomment>
        <translation>한도가 %1개로 설정됩니다. 이미 북마크한 항목은 그대로 유지됩니다.</translation>
    </message>
    <message id="alert_bookmark_limit_title">
        <source>Bookmark Limit Reached</source>
        <extracomment>alert title</extracomment>
        <translation>북마크 한도에 도달했습니다</translation>
    </message>
    <message id="alert_bookmark_limit_message">
        <source>You can bookmark up to %1 items. Remove a bookmark, or raise the limit in Settings.</source>
        <extracomment>%1 = the bookmark limit (integer)</extracomment>
        <translation>최대 %1개 항목까지 북마크할 수 있습니다. 북마크를 해제하거나 설정에서 한도를 늘리세요.</translation>
    </message>
    <message id="alert_clear_all_bookmarks_title">
        <source>Remove All Bookmarks</source>
        <extracomment>alert title, its destructive button, and the header button with its help text</extracomment>
        <translation>모든 북마크 해제</translation>
    </message>
    <message id="alert_clear_all_bookmarks_message">
        <source>The bookmark will be removed from every bookmarked item (%1 in total). The items stay in your history, but they can now expire.</source>
        <extracomment>%1 = number of bookmarked items (integer, may be 0)</extracomment>
        <translation>북마크한 모든 항목(총 %1개)의 북마크가 해제됩니다. 항목은 기록에 남지만 이제 보관 기간이 지나면 삭제될 수 있습니다.</translation>
    </message>
    <message id="alert_delete_item_title">
        <source>Delete Item?</source>
        <extracomment>delete confirmation</extracomment>
        <translation>항목을 삭제하시겠습니까?</translation>
    </message>
    <message id="alert_delete_item_message">
        <source>This item will be removed from your history. This can't be undone.</source>
        <extracomment>delete confirmation</extracomment>
        <translation>이 항목이 기록에서 삭제됩니다. 이 작업은 되돌릴 수 없습니다.</translation>
    </message>
    <message id="alert_delete_text_history_title">
        <source>Clear Text History?</source>
        <extracomment>clear-by-type confirmation</extracomment>
        <translation>텍스트 기록을 지우시겠습니까?</translation>
    </message>
    <message id="alert_delete_link_history_title">
        <source>Clear Link History?</source>
        <extracomment>clear-by-type confirmation</extracomment>
        <translation>링크 기록을 지우시겠습니까?</translation>
    </message>
    <message id="alert_delete_file_history_title">
        <source>Clear File History?</source>
        <extracomment>clear-by-type confirmation</extracomment>
        <translation>파일 기록을 지우시겠습니까?</translation>
    </message>
    <message id="alert_delete_image_history_title">
        <source>Clear Image History?</source>
        <extracomment>clear-by-type confirmation</extracomment>
        <translation>이미지 기록을 지우시겠습니까?</translation>
    </message>
    <message id="alert_delete_app_history_title">
        <source>Clear History from %1?</source>
        <extracomment>%1 = application name (text)</extracomment>
        <translation>%1의 기록을 지우시겠습니까?</translation>
    </message>
    <message id="alert_delete_non_bookmarked_text_message">
        <source>All text items that aren't bookmarked will be deleted (%1 in total). This can't be undone.</source>
        <extracomment>%1 = number of items (integer)</extracomment>
        <translation>북마크하지 않은 텍스트 항목 %1개가 모두 삭제됩니다. 이 작업은 되돌릴 수 없습니다.</translation>
    </message>
    <message id="alert_delete_non_bookmarked_links_message">
        <source>All links that aren't bookmarked will be deleted (%1 in total). This can't be undone.</source>
        <extracomment>%1 = number of items (integer)</extracomment>
        <translation>북마크하지 않은 링크 항목 %1개가 모두 삭제됩니다. 이 작업은 되돌릴 수 없습니다.</translation>
    </message>
    <message id="alert_delete_non_bookmarked_files_message">
        <source>All file items that aren't bookmarked will be deleted from your history (%1 in total). The files themselves stay where they are. This can't be undone.</source>
        <extracomment>%1 = number of items (integer); the files on disk are not deleted</extracomment>
        <translation>북마크하지 않은 파일 항목 %1개가 기록에서 모두 삭제됩니다. 실제 파일은 삭제되지 않습니다. 이 작업은 되돌릴 수 없습니다.</translation>
    </message>
    <message id="alert_delete_non_bookmarked_images_message">
        <source>All images that aren't bookmarked will be deleted (%1 in total). This can't be undone.</source>
        <extracomment>%1 = number of items (integer)</extracomment>
        <translation>북마크하지 않은 이미지 항목 %1개가 모두 삭제됩니다. 이 작업은 되돌릴 수 없습니다.</translation>
    </message>
    <message id="alert_delete_non_bookmarked_app_message">
        <source>All items from %1 that aren't bookmarked will be deleted (%2 in total). This can't be undone.</source>
        <extracomment>%1 = application name (text), %2 = number of items (integer)</extracomment>
        <translation>%1에서 복사한 항목 중 북마크하지 않은 %2개가 모두 삭제됩니다. 이 작업은 되돌릴 수 없습니다.</translation>
    </message>
    <message id="dashboard_section_all_items">
        <source>All Items</source>
        <extracomment>sidebar filter</extracomment>
        <translation>모든 항목</translation>
    </message>
    <message id="dashboard_section_bookmarked">
        <source>Bookmarked</source>
        <extracomment>sidebar filter</extracomment>
        <translation>북마크</translation>
    </message>
    <message id="dashboard_clear_filter_history">
        <source>Clear History…</source>
        <extracomment>sidebar context menu item; opens a confirmation</extracomment>
        <translation>기록 지우기…</translation>
    </message>
    <message id="clipboard_item_type_text">
        <source>Text</source>
        <extracomment>entry type</extracomment>
        <translation>텍스트</translation>
    </message>
    <message id="clipboard_item_type_link">
        <source>Link</source>
        <extracomment>entry type</extracomment>
        <translation>링크</translation>
    </message>
    <message id="clipboard_item_type_file">
        <source>File</source>
        <extracomment>entry type</extracomment>
        <translation>파일</translation>
    </message>
    <message id="clipboard_item_type_image">
        <source>Image</source>
        <extracomment>entry type</extracomment>
        <translation>이미지</translation>
    </message>
    <message id="clipboard_search_placeholder">
        <source>Search history</source>
        <extracomment>search field placeholder</extracomment>
        <translation>기록 검색</translation>
    </message>
    <message id="clipboard_search_clear">
        <source>Clear Search</source>
        <extracomment>search clear button</extracomment>
        <translation>검색 지우기</translation>
    </message>
    <message id="clipboard_search_no_results">
        <source>No matching items</source>
        <extracomment>search empty state</extracomment>
        <translation>일치하는 항목이 없습니다</translation>
    </message>
    <message id="copy_feedback_message">
        <source>Copied</source>
        <extracomment>copy confirmation overlay</extracomment>
        <translation>복사됨</translation>
    </message>
    <message id="empty_state_message">
        <source>No items to show</source>
        <extracomment>empty history (also for an empty filter)</extracomment>
        <translation>표시할 항목이 없습니다</translation>
    </message>
    <message id="ui_load_more">
        <source>Load More</source>
        <extracomment>footer button</extracomment>
        <translation>더 보기</translation>
    </message>
    <message id="ui_layout_grid">
        <source>Show as Grid</source>
        <extracomment>layout switch help (what a click switches to)</extracomment>
        <translation>격자로 보기</translation>
    </message>
    <message id="ui_layout_row">
        <source>Show as List</source>
        <extracomment>layout switch help (what a click switches to)</extracomment>
        <translation>목록으로 보기</translation>
    </message>
    <message id="ui_bookmark_count_format">
        <source>%1 bookmarked</source>
        <extracomment>%1 = number of bookmarked items (integer, may be 0 or 1)</extracomment>
        <translation>북마크 %1개</translation>
    </message>
    <message id="unknown_app">
        <source>Unknown App</source>
        <extracomment>source application without a name</extracomment>
        <translation>알 수 없는 앱</translation>
    </message>
    <message id="multiple_items_format">
        <source>%1 items</source>
        <extracomment>%1 = number of files in a file entry (integer, 0 or 2+)</extracomment>
        <translation>항목 %1개</translation>
    </message>
    <message id="image_dimensions_format">
        <source>%1 × %2</source>
        <extracomment>%1 = width, %2 = height in pixels (integers)</extracomment>
        <translation>%1 × %2</translation>
    </message>
    <message id="text_character_count">
        <source>%1 characters</source>
        <extracomment>%1 = number of characters (integer)</extracomment>
        <translation>%1자</translation>
    </message>
    <message id="file_modified_time_format">
        <source>Modified %1</source>
        <extracomment>%1 = relative time text such as "2 hours ago"</extracomment>
        <translation>%1 수정</translation>
    </message>
    <message id="about_app_name">
        <source>Velmora</source>
        <extracomment>fallback application name</extracomment>
        <translation>Velmora</translation>
    </message>
    <message id="about_version">
        <source>Version %1</source>
        <extracomment>%1 = version text</extracomment>
        <translation>버전 %1</translation>
    </message>
    <message id="about_privacy_policy">
        <source>Privacy Policy</source>
        <extracomment>link</extracomment>
        <translation>개인정보 처리방침</translation>
    </message>
    <message id="about_download_update">
        <source>Download Update</source>
        <extracomment>button; help of the update button without a version</extracomment>
        <translation>업데이트 다운로드</translation>
    </message>
    <message id="about_up_to_date">
        <source>Velmora is up to date</source>
        <extracomment>update status</extracomment>
        <translation>최신 버전을 사용하고 있습니다</translation>
    </message>
    <message id="about_update_available">
        <source>Version %1 is available</source>
        <extracomment>%1 = version text</extracomment>
        <translation>버전 %1 사용 가능</translation>
    </message>
    <message id="about_show_welcome_guide">
        <source>Show Welcome Guide</source>
        <extracomment>button</extracomment>
        <translation>시작 가이드 보기</translation>
    </message>
    <message id="about_copyright">
        <source>© Velmora. All rights reserved.</source>
        <extracomment>caption line</extracomment>
        <translation>© Velmora. 모든 권리 보유.</translation>
    </message>
    <message id="onboarding_window_title">
        <source>Welcome Guide</source>
        <extracomment>onboarding window title</extracomment>
        <translation>시작 가이드</translation>
    </message>
    <message id="onboarding_button_previous">
        <source>Back</source>
        <extracomment>navigation</extracomment>
        <translation>이전</translation>
    </message>
    <message id="onboarding_button_next">
        <source>Next</source>
        <extracomment>navigation</extracomment>
        <translation>다음</translation>
    </message>
    <message id="onboarding_button_get_started">
        <source>Get Started</source>
        <extracomment>last page button</extracomment>
        <translation>시작하기</translation>
    </message>
    <message id="onboarding_welcome_title">
        <source>Welcome to Velmora</source>
        <extracomment>welcome page</extracomment>
        <translation>Velmora에 오신 것을 환영합니다</translation>
    </message>
    <message id="onboarding_welcome_subtitle">
        <source>Everything you copy, always within reach</source>
        <extracomment>welcome page</extracomment>
        <translation>복사한 모든 것을 언제든 바로 꺼내 쓰세요</translation>
    </message>
    <message id="onboarding_welcome_body">
        <source>Velmora keeps a history of the text, links, files and images you copy, so you can find them again and paste them wherever you need.</source>
        <extracomment>welcome page</extracomment>
        <translation>Velmora는 복사한 텍스트, 링크, 파일, 이미지를 기록해 두므로 언제든 다시 찾아 원하는 곳에 붙여 넣을 수 있습니다.</translation>
    </message>
    <message id="onboarding_open_title">
        <source>How to Open Velmora</source>
        <extracomment>how-to-open page</extracomment>
        <translation>Velmora 여는 방법</translation>
    </message>
    <message id="onboarding_open_subtitle">
        <source>Reach your history from the system tray or with a keyboard shortcut.</source>
        <extracomment>how-to-open page</extracomment>
        <translation>시스템 트레이나 키보드 단축키로 기록을 열 수 있습니다.</translation>
    </message>
    <message id="onboarding_open_menubar_title">
        <source>System tray icon</source>
        <extracomment>card title (the status item)</extracomment>
        <translation>시스템 트레이 아이콘</translation>
    </message>
    <message id="onboarding_open_menubar_body">
        <source>Click the Velmora icon to open your history. Right-click it for Settings and Quit.</source>
        <extracomment>card body</extracomment>
        <translation>Velmora 아이콘을 클릭하면 기록이 열립니다. 마우스 오른쪽 버튼으로 클릭하면 설정과 종료 메뉴가 나타납니다.</translation>
    </message>
    <message id="onboarding_optional_badge">
        <source>Optional</source>
        <extracomment>badge beside a card title</extracomment>
        <translation>선택 사항</translation>
    </message>
    <message id="onboarding_open_shortcut_optional_hint">
        <source>Set a shortcut to show or hide Velmora from any app. You can change it later in Settings.</source>
        <extracomment>shortcut card caption</extracomment>
        <translation>어느 앱에서든 Velmora를 열고 닫을 단축키를 지정하세요. 나중에 설정에서 바꿀 수 있습니다.</translation>
    </message>
    <message id="onboarding_open_launch_at_login_optional_hint">
        <source>Start Velmora automatically when you log in, so nothing you copy is missed.</source>
        <extracomment>launch-at-login card caption</extracomment>
        <translation>로그인할 때 Velmora를 자동으로 실행해 복사한 내용을 놓치지 않습니다.</translation>
    </message>
    <message id="onboarding_features_title">
        <source>What Velmora Keeps</source>
        <extracomment>features page</extracomment>
        <translation>Velmora가 기록하는 것</translation>
    </message>
    <message id="onboarding_features_subtitle">
        <source>Everything you copy, ready to use again</source>
        <extracomment>features page</extracomment>
        <translation>복사한 모든 것을 다시 쓸 수 있습니다</translation>
    </message>
    <message id="onboarding_features_body">
        <source>Search, filter and copy items again with a click or the keyboard. Items expire after the period you choose, unless you bookmark them.</source>
        <extracomment>features page</extracomment>
        <translation>클릭이나 키보드로 항목을 검색하고, 필터링하고, 다시 복사할 수 있습니다. 북마크하지 않은 항목은 선택한 보관 기간이 지나면 삭제됩니다.</translation>
    </message>
    <message id="onboarding_feature_text">
        <source>Plain and formatted text</source>
        <extracomment>feature card</extracomment>
        <translation>일반 텍스트와 서식 있는 텍스트</translation>
    </message>
    <message id="onboarding_feature_link">
        <source>Links with page previews</source>
        <extracomment>feature card</extracomment>
        <translation>페이지 미리보기가 있는 링크</translation>
    </message>
    <message id="onboarding_feature_file">
        <source>Files and folders</source>
        <extracomment>feature card</extracomment>
        <translation>파일 및 폴더</translation>
    </message>
    <message id="onboarding_feature_image">
        <source>Images and screenshots</source>
        <extracomment>feature card</extracomment>
        <translation>이미지 및 스크린샷</translation>
    </message>
    <message id="onboarding_feature_bookmark">
        <source>Bookmarks that never expire</source>
        <extracomment>feature card</extracomment>
        <translation>만료되지 않는 북마크</translation>
    </message>
    <message id="onboarding_privacy_title">
        <source>Your Data Stays with You</source>
        <extracomment>privacy page</extracomment>
        <translation>데이터는 내 컴퓨터에만</translation>
    </message>
    <message id="onboarding_privacy_subtitle">
        <source>Private by design</source>
        <extracomment>privacy page</extracomment>
        <translation>처음부터 개인정보 보호를 고려한 설계</translation>
    </message>
    <message id="onboarding_privacy_body">
        <source>Your history is stored only on this computer. Content that apps mark as sensitive, such as passwords, is skipped, and you can exclude apps in Settings.</source>
        <extracomment>privacy page</extracomment>
        <translation>기록은 이 컴퓨터에만 저장됩니다. 비밀번호처럼 앱이 민감하다고 표시한 내용은 기록하지 않으며, 설정에서 특정 앱을 제외할 수도 있습니다.</translation>
    </message>
    <message id="update_dialog_title">
        <source>Software Update</source>
        <extracomment>title of the update check dialog</extracomment>
        <translation>소프트웨어 업데이트</translation>
    </message>
    <message id="update_dialog_found_message">
        <source>Velmora %1 is available. You have version %2.</source>
        <extracomment>update check dialog; %1 = new version, %2 = running version</extracomment>
        <translation>Velmora %1을(를) 사용할 수 있습니다. 현재 버전은 %2입니다.</translation>
    </message>
    <message id="update_dialog_failed_message">
        <source>Velmora couldn't check for updates. Check your internet connection and try again later.</source>
        <extracomment>update check dialog</extracomment>
        <translation>Velmora가 업데이트를 확인하지 못했습니다. 인터넷 연결을 확인한 후 나중에 다시 시도하세요.</translation>
    </message>
    <message id="update_dialog_later">
        <source>Later</source>
        <extracomment>button of the update check dialog</extracomment>
        <translation>나중에</translation>
    </message>
    <message id="update_dialog_ok">
        <source>OK</source>
        <extracomment>button of the update check dialog</extracomment>
        <translation>확인</translation>
    </message>
    <message id="settings_shortcut_taken_format">
        <source>%1 is already used by another app. Choose a different shortcut.</source>
        <extracomment>message under the shortcut recorder; %1 is the key combination</extracomment>
        <translation>%1 단축키는 다른 앱에서 이미 사용 중입니다. 다른 단축키를 선택하세요.</translation>
    </message>
    <message id="settings_shortcut_needs_modifier">
        <source>Include Ctrl, Alt or Super (function keys F1–F35 also work alone).</source>
        <extracomment>message under the shortcut recorder when a plain key was pressed</extracomment>
        <translation>Ctrl, Alt 또는 Super 키와 함께 누르세요. 기능 키(F1–F35)는 단독으로 사용할 수 있습니다.</translation>
    </message>
    <message id="settings_shortcut_unavailable_hint">
        <source>This desktop does not let apps set global shortcuts. Bind the command velmora --toggle-panel to a key in your desktop's keyboard settings.</source>
        <extracomment>message under the shortcut recorder; the command is typed literally</extracomment>
        <translation>이 데스크톱에서는 앱이 전역 단축키를 설정할 수 없습니다. 데스크톱의 키보드 설정에서 velmora --toggle-panel 명령을 단축키에 지정하세요.</translation>
    </message>
    <message id="settings_shortcut_no_such_key">
        <source>This key is not on the current keyboard layout. Choose a different shortcut.</source>
        <extracomment>message under the shortcut recorder</extracomment>
        <translation>현재 키보드 배열에 없는 키입니다. 다른 단축키를 선택하세요.</translation>
    </message>
    <message id="alert_bookmark_save_failed_title">
        <source>Couldn't Change Bookmarks</source>
        <extracomment>alert title when a bookmark change could not be saved</extracomment>
        <translation>북마크를 변경할 수 없음</translation>
    </message>
    <message id="alert_bookmark_save_failed_message">
        <source>The history couldn't be saved, so the bookmarks were left as they were. Please try again.</source>
        <extracomment>alert message when a bookmark change or removing all bookmarks could not be saved</extracomment>
        <translation>기록을 저장할 수 없어 북마크를 그대로 두었습니다. 다시 시도해 주세요.</translation>
    </message>
    <message id="item_action_open_link">
        <source>Open Link</source>
        <extracomment>button of an entry's action bar that opens the link in the web browser (tooltip and accessible name)</extracomment>
        <translation>링크 열기</translation>
    </message>
    <message id="item_action_reveal_file">
        <source>Show in File Manager</source>
        <extracomment>button of a file entry's action bar that shows the file in the file manager (tooltip and accessible name)</extracomment>
        <translation>파일 관리자에서 보기</translation>
    </message>
    <message id="item_action_copy">
        <source>Copy</source>
        <extracomment>button of an entry's action bar that copies the entry back to the clipboard (tooltip and accessible name)</extracomment>
        <translation>복사</translation>
    </message>
    <message id="item_action_bookmark">
        <source>Bookmark</source>
        <extracomment>button of an entry's action bar that bookmarks the entry (tooltip and accessible name)</extracomment>
        <translation>북마크</translation>
    </message>
    <message id="item_action_remove_bookmark">
        <source>Remove Bookmark</source>
        <extracomment>button of a bookmarked entry's action bar that removes its bookmark (tooltip and accessible name)</extracomment>
        <translation>북마크 해제</translation>
    </message>
    <message id="item_action_delete">
        <source>Delete</source>
        <extracomment>button of an entry's action bar that deletes the entry (tooltip and accessible name)</extracomment>
        <translation>삭제</translation>
    </message>
    <message id="ui_expand_window">
        <source>Open in Larger Window</source>
        <extracomment>header button of the compact panel that opens the larger history window (tooltip and accessible name)</extracomment>
        <translation>큰 창에서 열기</translation>
    </message>
    <message id="settings_add_excluded_app">
        <source>Add App…</source>
        <extracomment>button under the excluded apps list that opens the app picker (tooltip and accessible name)</extracomment>
        <translation>앱 추가…</translation>
    </message>
    <message id="settings_remove_excluded_app">
        <source>Remove Selected App</source>
        <extracomment>button under the excluded apps list that removes the selected app (tooltip and accessible name)</extracomment>
        <translation>선택한 앱 제거</translation>
    </message>
    <message id="store_damaged_title">
        <source>Velmora’s history is damaged</source>
        <extracomment>title of the dialog shown once when the history file turns out to be damaged while Velmora runs</extracomment>
        <translation>Velmora의 기록이 손상되었습니다</translation>
    </message>
    <message id="store_damaged_message">
        <source>The history file “%1” is damaged. New copies cannot be kept in it, and Velmora does not show copies it could not save.

To start a new history, quit Velmora, move “%2” and the files “%2-wal” and “%2-shm” beside it out of the folder “%3”, and start Velmora again. Velmora does not change or remove the damaged file itself; keep it if you want to try to recover its entries.</source>
        <extracomment>text of that dialog; %1 the history file path, %2 its file name, %3 its folder</extracomment>
        <translation>기록 파일 “%1”이(가) 손상되었습니다. 새 복사 항목을 이 파일에 저장할 수 없으며, Velmora는 저장하지 못한 복사 항목을 표시하지 않습니다.

새 기록을 시작하려면 Velmora를 종료하고, “%2” 파일과 그 옆의 “%2-wal”, “%2-shm” 파일을 “%3” 폴더 밖으로 옮긴 다음 Velmora를 다시 실행하세요. Velmora는 손상된 파일을 직접 변경하거나 삭제하지 않습니다. 항목 복구를 시도하려면 이 파일을 보관하세요.</translation>
    </message>
    <message id="store_open_failure_message">
        <source>Velmora cannot open its history file “%1” and has to quit.

Details: %2

The file has been left as it is. When its folder is read-only or its disk is full, make room or make the folder writable; when the file is damaged or was written by another version, move it aside to start a new history. Then start Velmora again.</source>
        <extracomment>text of the dialog shown before Velmora quits because its history file cannot be opened; %1 the file path, %2 the technical reason (English, from the database)</extracomment>
        <translation>Velmora가 기록 파일 “%1”을(를) 열 수 없어 종료합니다.

세부 정보: %2

파일은 변경되지 않았습니다. 폴더가 읽기 전용이거나 디스크가 가득 찬 경우 공간을 확보하거나 폴더에 쓰기 권한을 주세요. 파일이 손상되었거나 다른 버전에서 작성된 경우 파일을 다른 곳으로 옮기면 새 기록을 시작할 수 있습니다. 그런 다음 Velmora를 다시 실행하세요.</translation>
    </message>
    <message id="store_save_failed_title">
        <source>Velmora cannot save new copies</source>
        <extracomment>title of the dialog shown when copies cannot be saved to the history file (once per cause until a save succeeds)</extracomment>
        <translation>Velmora가 새 복사 항목을 저장할 수 없습니다</translation>
    </message>
    <message id="store_save_failed_disk_full">
        <source>The disk that holds Velmora’s history file “%1” is full, so new copies cannot be saved.

Free some space on that disk (the history is in the folder “%2”). Velmora keeps the new copies meanwhile and tries again by itself. Copies that are still unsaved when Velmora quits are lost.</source>
        <extracomment>text of that dialog when the disk is full; %1 the history file path, %2 its folder</extracomment>
        <translation>Velmora의 기록 파일 “%1”이(가) 있는 디스크가 가득 차서 새 복사 항목을 저장할 수 없습니다.

해당 디스크의 공간을 확보하세요(기록은 “%2” 폴더에 있습니다). 그동안 Velmora는 새 항목을 보관하며 스스로 다시 저장을 시도합니다. Velmora를 종료할 때 아직 저장되지 않은 항목은 사라집니다.</translation>
    </message>
    <message id="store_save_failed_not_writable">
        <source>Velmora may not write to its history file “%1”, so new copies cannot be saved.

Check the permissions of that file and of its folder “%2”: you must be able to write to both. Velmora keeps the new copies meanwhile and tries again by itself. Copies that are still unsaved when Velmora quits are lost.

Details: %3</source>
        <extracomment>text of that dialog when the file or its folder cannot be written; %1 the history file path, %2 its folder, %3 the technical reason (English, from the database)</extracomment>
        <translation>Velmora가 기록 파일 “%1”에 쓸 수 없어 새 복사 항목을 저장할 수 없습니다.

해당 파일과 폴더 “%2”의 권한을 확인하세요. 두 곳 모두 쓸 수 있어야 합니다. 그동안 Velmora는 새 항목을 보관하며 스스로 다시 저장을 시도합니다. Velmora를 종료할 때 아직 저장되지 않은 항목은 사라집니다.

세부 정보: %3</translation>
    </message>
    <message id="store_save_failed_other">
        <source>Velmora could not save new copies to its history file “%1”.

Velmora keeps the new copies meanwhile and tries again by itself. Copies that are still unsaved when Velmora quits are lost.

Details: %2</source>
        <extracomment>text of that dialog for other causes; %1 the history file path, %2 the technical reason (English, from the database)</extracomment>
        <translation>Velmora가 새 복사 항목을 기록 파일 “%1”에 저장하지 못했습니다.

그동안 Velmora는 새 항목을 보관하며 스스로 다시 저장을 시도합니다. Velmora를 종료할 때 아직 저장되지 않은 항목은 사라집니다.

세부 정보: %2</translation>
    </message>
    <message id="accessibility_filters">
        <source>Filters</source>
        <extracomment>accessible name of the history windows' filter list</extracomment>
        <translation>필터</translation>
    </message>
    <message id="accessibility_entries_keys">
        <source>Arrow keys select an entry. Tab and Shift+Tab move through its actions and wrap around; Escape returns to the entry. F6 moves to the next part of the window.</source>
        <extracomment>accessible description of the history windows' list of entries: the keys that work in it and the way out of an entry's actions</extracomment>
        <translation>화살표 키로 항목을 선택합니다. Tab과 Shift+Tab으로 항목의 동작 사이를 이동하며, 마지막 동작 다음에는 처음으로 돌아갑니다. Escape를 누르면 항목으로 돌아갑니다. F6을 누르면 창의 다음 영역으로 이동합니다.</translation>
    </message>
    <message id="accessibility_option_format">
        <source>%1: %2</source>
        <extracomment>accessible name of a settings option chip; %1 = what the row sets, %2 = the option</extracomment>
        <translation>%1: %2</translation>
    </message>
    <message id="settings_clear_text_history">
        <source>Clear Text History</source>
        <extracomment>accessible name of the storage page's clear button of text entries</extracomment>
        <translation>텍스트 기록 지우기</translation>
    </message>
    <message id="settings_clear_link_history">
        <source>Clear Link History</source>
        <extracomment>accessible name of the storage page's clear button of links</extracomment>
        <translation>링크 기록 지우기</translation>
    </message>
    <message id="settings_clear_file_history">
        <source>Clear File History</source>
        <extracomment>accessible name of the storage page's clear button of files</extracomment>
        <translation>파일 기록 지우기</translation>
    </message>
    <message id="settings_clear_image_history">
        <source>Clear Image History</source>
        <extracomment>accessible name of the storage page's clear button of images</extracomment>
        <translation>이미지 기록 지우기</translation>
    </message>
    <message id="accessibility_shortcut_field_format">
        <source>Shortcut for “%1”</source>
        <extracomment>accessible name of a shortcut recorder; %1 = what the shortcut does (Show Velmora)</extracomment>
        <translation>‘%1’ 단축키</translation>
    </message>
    <message id="accessibility_clear_shortcut_format">
        <source>Clear Shortcut for “%1”</source>
        <extracomment>accessible name of a shortcut's clear button; %1 = what the shortcut does (Show Velmora)</extracomment>
        <translation>‘%1’ 단축키 지우기</translation>
    </message>
    <message id="alert_open_link_failed_title">
        <source>Couldn't Open the Link</source>
        <extracomment>alert title when the desktop has no application for web addresses</extracomment>
        <translation>링크를 열 수 없음</translation>
    </message>
    <message id="alert_open_link_failed_message">
        <source>No app on this desktop opens web addresses. Install a web browser or choose a default one, then try again.</source>
        <extracomment>alert message when the desktop has no application for web addresses</extracomment>
        <translation>이 데스크톱에는 웹 주소를 여는 앱이 없습니다. 웹 브라우저를 설치하거나 기본 브라우저를 선택한 다음 다시 시도하세요.</translation>
    </message>
    <message id="alert_reveal_file_failed_title">
        <source>Couldn't Show the File</source>
        <extracomment>alert title when neither a file manager nor the default app for folders could show a file entry</extracomment>
        <translation>파일을 표시할 수 없음</translation>
    </message>
    <message id="alert_reveal_file_failed_message">
        <source>No file manager on this desktop could show it, or its folder no longer exists. Install a file manager or choose a default app for folders, then try again.</source>
        <extracomment>alert message when neither a file manager nor the default app for folders could show a file entry</extracomment>
        <translation>이 데스크톱의 파일 관리자로 표시할 수 없거나 폴더가 더 이상 없습니다. 파일 관리자를 설치하거나 폴더의 기본 앱을 선택한 다음 다시 시도하세요.</translation>
    </message>
</context>
</TS>
