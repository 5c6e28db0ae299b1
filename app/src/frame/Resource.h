// Resource and command ids of the workstation program.
#pragma once

#define IDR_MAINFRAME 128
#define IDD_ABOUTBOX 100
#define IDD_USERID 321
#define IDD_PWD 330
#define IDD_PWD2 332

#define IDC_STATIC_ICON 0xFFFF
#define IDC_VERSION 1004
#define IDC_ABOUT_TEXT 1005
#define IDC_PWD 1006
#define IDC_PWD_LABEL 1008
#define IDC_PWD_NEW 1009
#define IDC_PWD_NEW_LABEL 1010
#define IDC_PWD_REPEAT 1013
#define IDC_PWD_REPEAT_LABEL 1014

#define ID_APP_ABOUT 41003
// Sent by the database callback with a pointer to an int: ask the user for an id.
#define ID_USER_ID 32871

// Posted to the main frame: the program should quit.
#define WM_ZT_QUIT (WM_USER + 4)
