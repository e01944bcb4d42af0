#pragma once
// Every resource ID of the tray updater: dialogs, controls, menu commands, icons,
// bitmaps and strings. Used by the .rc files and the code.

// Dialogs
#define IDD_ABOUTBOX 100
#define IDD_UPDATER_DIALOG 102

// Icons, menu and bitmaps. The menu shares its identifier with the tray icon.
#define IDR_MAINFRAME 128
#define IDR_TRAY_MENU 134
#define IDB_SIDE_PICTURE 139
#define IDB_SIDE_PICTURE_WIDE 140
#define IDI_ANIMATION_FIRST 142  // 142 to 150: the nine animation frames
#define IDI_ANIMATION_COUNT 9

// Tray menu commands
#define ID_TRAY_EXIT 135
#define ID_TRAY_SHOW 136
#define ID_TRAY_ABOUT 137
// System menu command of the About entry
#define IDM_ABOUTBOX 16

// Properties dialog controls
#define IDC_UPDATE_NOW 1
#define IDC_CANCEL 2
#define IDC_APPLY 3
#define IDC_OK 4
#define IDC_AUTOMATIC_UPDATE 1000
#define IDC_UPDATE_PERIOD 1001
#define IDC_HEADING 1004
#define IDC_STATUS 1007
#define IDC_SET_PROXY 1008
#define IDC_VERSION_LABEL 1012
#define IDC_ALL_USERS 1013
#define IDC_ONE_USER 1014
#define IDC_SIDE_PICTURE 1015
#define IDC_USER_LIST 1018
#define IDC_LAST_CONNECTION_LABEL 1019
#define IDC_DEPLOY_LABEL 1020
#define IDC_UPDATING_GROUP 1034
#define IDC_PROGRAM_VERSION 1043
#define IDC_EVERY_LABEL 1046
#define IDC_MINUTES_LABEL 1047
#define IDC_LAST_CONNECTION 1048
#define IDC_PRODUCT_LINE 1049

// About box controls
#define IDC_ABOUT_LINK 1009
#define IDC_ABOUT_VERSION 1010

// Strings
#define IDS_ABOUTBOX 101
#define IDS_UPDATE_STILL_RUNNING 106
#define IDS_NO_NOTIFICATION 108
#define IDS_NO_PROXY_DIALOG 109
#define IDS_NO_SETUP_LIBRARY 110
#define IDS_RESTART_NEEDED 114
#define IDS_RESTART_TITLE 115
#define IDS_LAST_TRY_FAILED 116
#define IDS_MINIMUM_PERIOD 152
#define IDS_UPDATED 153
#define IDS_UPDATE_ERROR 154
#define IDS_TRAY_TIP 155
#define IDS_NO_PALM_DESKTOP 156
#define IDS_UPDATE_PROBLEM_TITLE 157
#define IDS_QUEUE_FAILED 158
#define IDS_NO_HANDHELD_USERS 159
#define IDS_NO_TRAY_ICON 160
#define IDS_NO_WORKER 161
#define IDS_NEEDS_ADMIN 170
#define IDS_NEEDS_ADMIN_BALLOON 171
#define IDS_SETTINGS_NOT_SAVED 172
#define IDS_TRUST_EXPIRED 173
#define IDS_APP_TITLE 57344
#define IDS_ENTER_INTEGER 61712

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
