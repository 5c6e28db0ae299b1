// Ids that the program and the engine both know by number. They share one int space:
// engine variables below 10001, the application information variables 10001-10145, the
// program's own registered ids, and the command ranges. Id 0 is never a variable.
#pragma once

// The application information variables, as (name, number). One list feeds the constants and
// the name table, so the two cannot drift apart.
#define ZT_INFO_VARIABLES(X)                                                                                 \
    X(ZT_INFO_START, 10001)                                                                                  \
    X(ZT_INFO_CORE_ID, 10002)                                                                                \
    X(ZT_INFO_CORE_MAX, 10003)                                                                               \
    X(ZT_INFO_CORE_USE, 10004)                                                                               \
    X(ZT_INFO_M_PROGRESS, 10005)                                                                             \
    X(ZT_INFO_M_PERIOD, 10006)                                                                               \
    X(ZT_INFO_M_M, 10007)                                                                                    \
    X(ZT_INFO_M_S, 10008)                                                                                    \
    X(ZT_INFO_M_PI, 10009)                                                                                   \
    X(ZT_INFO_M_BMIN, 10010)                                                                                 \
    X(ZT_INFO_M_CMIN, 10011)                                                                                 \
    X(ZT_INFO_M_BMAX, 10012)                                                                                 \
    X(ZT_INFO_M_CMAX, 10013)                                                                                 \
    X(ZT_INFO_CORREL, 10014)                                                                                 \
    X(ZT_INFO_DISABLE_AUDIO, 10015)                                                                          \
    X(ZT_INFO_GRAPH_SHOW, 10016)                                                                             \
    X(ZT_INFO_GRAPH_SHOW2, 10017)                                                                            \
    X(ZT_INFO_GRAPH_MIN, 10018)                                                                              \
    X(ZT_INFO_GRAPH_MAX, 10019)                                                                              \
    X(ZT_INFO_GRAPH_DIF, 10020)                                                                              \
    X(ZT_INFO_GRAPH_AUTO, 10021)                                                                             \
    X(ZT_INFO_GRAPH_FLT_LF_AVG, 10022)                                                                       \
    X(ZT_INFO_GRAPH_FLT_LF, 10023)                                                                           \
    X(ZT_INFO_GRAPH_FLT_HF, 10024)                                                                           \
    X(ZT_INFO_GRAPH_PERIOD, 10025)                                                                           \
    X(ZT_INFO_GRAPH_DIF_PERIOD, 10026)                                                                       \
    X(ZT_INFO_GRAPH_HIST_PERIOD, 10027)                                                                      \
    X(ZT_INFO_STAT_RATE1, 10028)                                                                             \
    X(ZT_INFO_STAT_RATE2, 10029)                                                                             \
    X(ZT_INFO_STAT_RATE1V, 10030)                                                                            \
    X(ZT_INFO_STAT_RATE2V, 10031)                                                                            \
    X(ZT_INFO_STAT_LEVEL, 10032)                                                                             \
    X(ZT_INFO_STAT_VAR, 10033)                                                                               \
    X(ZT_INFO_STAT_CALC, 10034)                                                                              \
    X(ZT_INFO_STAT_CMIN, 10035)                                                                              \
    X(ZT_INFO_STAT_CMAX, 10036)                                                                              \
    X(ZT_INFO_STAT_BMIN, 10037)                                                                              \
    X(ZT_INFO_STAT_BMAX, 10038)                                                                              \
    X(ZT_INFO_HIST_F_ID_R, 10039)                                                                            \
    X(ZT_INFO_HIST_F_ID_G, 10040)                                                                            \
    X(ZT_INFO_HIST_F_PERIOD, 10041)                                                                          \
    X(ZT_INFO_HIST_A_PERIOD, 10042)                                                                          \
    X(ZT_INFO_HIST_C_PERIOD, 10043)                                                                          \
    X(ZT_INFO_VIEW_HIST, 10044)                                                                              \
    X(ZT_INFO_TOOLTIPS_MODE, 10045)                                                                          \
    X(ZT_INFO_DEFAULTS, 10046)                                                                               \
    X(ZT_INFO_DEFAULT_MICRO, 10047)                                                                          \
    X(ZT_INFO_DEFAULT_MACRO, 10048)                                                                          \
    X(ZT_INFO_DEFAULT_LD, 10049)                                                                             \
    X(ZT_INFO_PATH_DB, 10050)                                                                                \
    X(ZT_INFO_USER_CURRENT_STR, 10051)                                                                       \
    X(ZT_INFO_USER_NEW, 10052)                                                                               \
    X(ZT_INFO_TIME_VIDEO_LEN, 10053)                                                                         \
    X(ZT_INFO_TIME_VIDEO_POS, 10054)                                                                         \
    X(ZT_INFO_TIME_VIDEO_STATE, 10055)                                                                       \
    X(ZT_INFO_TIME_VIDEO, 10056)                                                                             \
    X(ZT_INFO_TIME_AUDIO, 10057)                                                                             \
    X(ZT_INFO_AVI_TMAX, 10058)                                                                               \
    X(ZT_INFO_AVI_PURGE, 10059)                                                                              \
    X(ZT_INFO_AVI_CURRENT_NAME, 10060)                                                                       \
    X(ZT_INFO_ENGINE_MSND, 10061)                                                                            \
    X(ZT_INFO_ENGINE_RSND, 10062)                                                                            \
    X(ZT_INFO_ALERT_SND_PATH, 10063)                                                                         \
    X(ZT_INFO_ALERT_SUSP_SND, 10064)                                                                         \
    X(ZT_INFO_ALERT_A_SND, 10065)                                                                            \
    X(ZT_INFO_ALERT_S_SND, 10066)                                                                            \
    X(ZT_INFO_ALERT_T_SND, 10067)                                                                            \
    X(ZT_INFO_SOUND_MODE, 10068)                                                                             \
    X(ZT_INFO_SOUND_KILL, 10069)                                                                             \
    X(ZT_INFO_CAPTURE_TIMER, 10070)                                                                          \
    X(ZT_INFO_CAPTURE_TIMER_STOP_IN, 10071)                                                                  \
    X(ZT_INFO_CAPTURE_TIMER_STOP_AT, 10072)                                                                  \
    X(ZT_INFO_CAPTURE_TIMER_START_AT, 10073)                                                                 \
    X(ZT_INFO_CAPTURE_EXTRA_SRC, 10074)                                                                      \
    X(ZT_INFO_CAPTURE_EXTRA, 10075)                                                                          \
    X(ZT_INFO_CAPTURE_XML, 10076)                                                                            \
    X(ZT_INFO_CAPTURE_TXT, 10077)                                                                            \
    X(ZT_INFO_CAPTURE_DTF, 10078)                                                                            \
    X(ZT_INFO_CAPTURE_LD, 10079)                                                                             \
    X(ZT_INFO_CAPTURE_HTTP, 10080)                                                                           \
    X(ZT_INFO_CAPTURE_IS, 10081)                                                                             \
    X(ZT_INFO_CAPTURE_COM, 10082)                                                                            \
    X(ZT_INFO_IMG_REPL, 10083)                                                                               \
    X(ZT_INFO_AUTO_MARKERS_RQ, 10084)                                                                        \
    X(ZT_INFO_AUTO_MARKERS_CQ, 10085)                                                                        \
    X(ZT_INFO_AUTO_MARKERS_SET, 10086)                                                                       \
    X(ZT_INFO_AUTO_CAPTURE, 10087)                                                                           \
    X(ZT_INFO_LDQ_MIX, 10088)                                                                                \
    X(ZT_INFO_CAPTURE_MODE, 10089)                                                                           \
    X(ZT_INFO_ZT_DEVICE, 10090)                                                                              \
    X(ZT_INFO_ZT_DEVICE_INDICATION, 10091)                                                                   \
    X(ZT_INFO_IMAGE_AUTO, 10092)                                                                             \
    X(ZT_INFO_IMAGE_AUTO_TIME, 10093)                                                                        \
    X(ZT_INFO_IMAGE_AUTO_FILE, 10094)                                                                        \
    X(ZT_INFO_IMAGE_AUTO_FILE_XML, 10095)                                                                    \
    X(ZT_INFO_IMAGE_AUTO_FACE, 10096)                                                                        \
    X(ZT_INFO_IMAGE_AUTO_ORIGINAL, 10097)                                                                    \
    X(ZT_INFO_IMAGE_AUTO_FACE_VALIDATE, 10098)                                                               \
    X(ZT_INFO_IMAGE_AUTO_PRINT, 10099)                                                                       \
    X(ZT_INFO_IMAGE_AUTO_GROUP_BY, 10100)                                                                    \
    X(ZT_INFO_IMAGE_COUNT, 10101)                                                                            \
    X(ZT_INFO_IMAGE_AUTO_CAPTURE, 10102)                                                                     \
    X(ZT_INFO_IMAGE_FORMAT, 10103)                                                                           \
    X(ZT_INFO_FPS_IN, 10104)                                                                                 \
    X(ZT_INFO_EEG_TESTMODE, 10105)                                                                           \
    X(ZT_INFO_LD_TEXT, 10106)                                                                                \
    X(ZT_INFO_QTEST, 10107)                                                                                  \
    X(ZT_INFO_QTEST_LEVEL_LIGHT, 10108)                                                                      \
    X(ZT_INFO_QTEST_FPS_MIN, 10109)                                                                          \
    X(ZT_INFO_QTEST_FPS_MAX, 10110)                                                                          \
    X(ZT_INFO_QTEST_FACE_DELAY, 10111)                                                                       \
    X(ZT_INFO_TVIDEO, 10112)                                                                                 \
    X(ZT_INFO_TAUDIO, 10113)                                                                                 \
    X(ZT_INFO_CHQ_TEST_RESET, 10114)                                                                         \
    X(ZT_INFO_CHQ_TEST_VALUE, 10115)                                                                         \
    X(ZT_INFO_CHQ_TEST_TYPE, 10116)                                                                          \
    X(ZT_INFO_CHQ_TEST_QUALITY, 10117)                                                                       \
    X(ZT_INFO_CHQ_TEST_ENABLED, 10118)                                                                       \
    X(ZT_INFO_SITE_LOGIN, 10119)                                                                             \
    X(ZT_INFO_SITE_PWD, 10120)                                                                               \
    X(ZT_INFO_WND_HIST, 10121)                                                                               \
    X(ZT_INFO_WND_GRAPHS, 10122)                                                                             \
    X(ZT_INFO_WND_LDW, 10123)                                                                                \
    X(ZT_INFO_MARKER, 10124)                                                                                 \
    X(ZT_INFO_MENU, 10125)                                                                                   \
    X(ZT_INFO_USER_DB, 10126)                                                                                \
    X(ZT_INFO_DB_MODE, 10127)                                                                                \
    X(ZT_INFO_DB_SCANKB, 10128)                                                                              \
    X(ZT_MODE_DB_MANUAL, 10129)                                                                              \
    X(ZT_MODE_DB_KEY_ONLY, 10130)                                                                            \
    X(ZT_NETSTATUS_HOST_IP, 10131)                                                                           \
    X(ZT_NETSTATUS_HOST_N, 10132)                                                                            \
    X(ZT_NETSTATUS_HOST_ENABLED, 10133)                                                                      \
    X(ZT_NETSTATUS_HOST_PORT_TCP, 10134)                                                                     \
    X(ZT_NETSTATUS_HOST_PORT_UDP, 10135)                                                                     \
    X(ZT_NETSTATUS_LOCAL_PORT_TCP, 10136)                                                                    \
    X(ZT_NETSTATUS_ENABLED, 10137)                                                                           \
    X(ZT_NETSTATUS_DIRECT_VIDEO, 10138)                                                                      \
    X(ZT_NETSTATUS_COMPRESSION, 10139)                                                                       \
    X(ZT_INFO_EXT_VER, 10140)                                                                                \
    X(ZT_INFO_AVG, 10141)                                                                                    \
    X(ZT_INFO_START_PWD, 10142)                                                                              \
    X(ZT_INFO_START_PWD1, 10143)                                                                             \
    X(ZT_INFO_START_PWD_OK, 10144)                                                                           \
    X(ZT_INFO_END, 10145)

// The enum is unscoped with int as its fixed underlying type. The enumerators are therefore
// visible without a prefix and convert silently to the int ids that GetVar, PutVar and
// OnVarChanged take, and an int outside the list can still be cast to the type. ZT_ENGINE_VAR_END
// below relies on the same conversion.
enum ZT_INFO_ID : int {
// The number is written out for each name, so a row's place in the list doesn't decide its value.
// Moving a row leaves the ids alone but puts the name table out of id order. The macro is dropped
// right after its one use, as its counterpart for the table is.
#define ZT_INFO_ENUM_ENTRY(name, number) name = number,
    // Expands to ZT_INFO_START = 10001, ZT_INFO_CORE_ID = 10002 and so on; the comma after the
    // last entry is legal in an enum. The numbers are shared with the engine, so an existing row
    // must keep its number. ZT_INFO_END is itself a row, so appending a variable before it means
    // giving the new row 10145 and moving ZT_INFO_END to 10146.
    ZT_INFO_VARIABLES(ZT_INFO_ENUM_ENTRY)
#undef ZT_INFO_ENUM_ENTRY
};

// One row of the name table. It stays a plain aggregate because ztInfoNames fills it by position,
// number first and text second, in a constant expression. Reordering the fields or adding a
// constructor means changing ZT_INFO_NAME_ENTRY as well.
struct ZT_INFO_NAME {
    // Equals the enumerator's value. As the list runs without gaps from ZT_INFO_START, the row of
    // an id is ztInfoNames[id - ZT_INFO_START]: 10050 gives index 49, the ZT_INFO_PATH_DB row.
    // Check that the id lies between ZT_INFO_START and ZT_INFO_END, both included, before
    // indexing.
    int id;
    // The enumerator's full name as a wide literal, made by turning the list name into text and
    // pasting L in front, so the row for 10127 holds L"ZT_INFO_DB_MODE". Renaming a list entry
    // therefore changes its tag too. Not every tag starts with ZT_INFO_: the ZT_MODE_ and
    // ZT_NETSTATUS_ rows keep their own prefixes. The text has static storage and must not be
    // freed.
    const wchar_t* tag;
};

// Every application information variable with its tag, in id order.
inline constexpr ZT_INFO_NAME ztInfoNames[] = {
#define ZT_INFO_NAME_ENTRY(name, number) {number, L## #name},
    ZT_INFO_VARIABLES(ZT_INFO_NAME_ENTRY)
#undef ZT_INFO_NAME_ENTRY
};
// Both sides are 145 today: the number of rows, and 10145 - 10001 + 1. A row added without moving
// ZT_INFO_END, or a row removed, stops the build. Only the count is compared, so one number used
// twice with another left out would still pass; consecutive, ascending numbers have to be kept by
// hand in the list.
static_assert(sizeof(ztInfoNames) / sizeof(ztInfoNames[0]) == ZT_INFO_END - ZT_INFO_START + 1);

// Engine variables are below this id.
constexpr int ZT_ENGINE_VAR_END = ZT_INFO_START;

// Ids the program registers with AddId.
constexpr int ZT_ID_FTP_STORAGE_PATH = 35001;   // "ZT_FTP_STORAGE_PATH", text
// This id lies outside 10001-10145, so ztInfoNames has no row for it and its tag is tied to the
// number through AddId. The tag is not the constant's own name, as it lacks the ID_ part, so it
// can't be produced by the stringizing used for the table.
constexpr int ZT_ID_FTP_STORAGE_ENABLE = 35002; // "ZT_FTP_STORAGE_ENABLE", bool
// Above the information variables and below ZT_CMD_FIRST, so neither command range test matches
// it. It still shares the one int space, so a new id must not reuse 32866.
constexpr int ID_VIEW_SIMPLE = 32866;

// Command ranges that reach the engine's OnMenu and GetMenuState.
constexpr int ZT_CMD_FIRST = 44000;
// The LAST constants belong to their range, as the note "to 44119" beside the language group
// shows, so compare with <=. ZT_ENGINE_VAR_END is the opposite kind: 10001 is the first number
// that is no longer an engine variable.
constexpr int ZT_CMD_LAST = 48000;
// A second range, apart from the first. 48001-57604 lies between them and belongs to neither, so a
// test needs two intervals; a single one from ZT_CMD_FIRST to ZT_CMD_PRINT_LAST would also take in
// those numbers.
constexpr int ZT_CMD_PRINT_FIRST = 57605;
// The range holds five commands, 57605-57609. This is the highest command number here and still
// fits in 16 unsigned bits, which ZtMenuEventIndex depends on. It doesn't fit in a signed 16-bit
// type, where it would turn negative: 57609 - 65536 = -7927.
constexpr int ZT_CMD_PRINT_LAST = 57609;

// Commands and command groups whose numbers the program relies on.
constexpr int ZT_CMD_SAVE_CONFIG = 44002;
constexpr int ZT_CMD_LOAD_CONFIG = 44003;
// 17 numbers. The group has no LAST constant, but it ends just before ZT_CMD_VIDEO_DEVICE_FIRST,
// which can serve as its exclusive upper bound.
constexpr int ZT_CMD_VIDEO_SETTINGS_FIRST = 44008; // to 44024
// Ten numbers, so a command's place in the group is command - ZT_CMD_VIDEO_DEVICE_FIRST, from 0 to
// 9. The next constant, 44037, is no upper bound for it: 44035 and 44036 lie between and are not
// part of the group.
constexpr int ZT_CMD_VIDEO_DEVICE_FIRST = 44025;   // to 44034
constexpr int ZT_CMD_DOC_CLOSE = 44037;
constexpr int ZT_CMD_CUSTOMIZE = 44058;
// These eleven numbers also lie between ZT_CMD_FIRST and ZT_CMD_LAST, so the wide range test
// matches them too. Code that keeps them in the frame has to pick them out before applying that
// test.
constexpr int ZT_CMD_LOOK_FIRST = 44070;     // to 44080, the frame's own
// Subtract this from a command to get its place in the group, 0 to 19: 44107 gives 7.
constexpr int ZT_CMD_LANGUAGE_FIRST = 44100; // to 44119
// Included in the group, which makes 44119 - 44100 + 1 = 20 numbers. Numbers from 44120 up are not
// language commands.
constexpr int ZT_CMD_LANGUAGE_LAST = 44119;
// As event ids these numbers report a change and don't ask for a command to run, though they lie
// inside the command range. The number alone doesn't tell the two uses apart; the path it arrives
// by does.
constexpr int ZT_CMD_MENU_DIRTY_FIRST = 44200; // 44200-44202 as event ids: the menu changed
// The upper bound is tight: the next number, 44203, reports a change of the user database, so a
// test that runs one too far would take that event for a menu change.
constexpr int ZT_CMD_MENU_DIRTY_LAST = 44202;
// Directly follows the menu events but is a separate event with a single id, so compare it for
// equality.
constexpr int ZT_CMD_DB_DIRTY = 44203; // as an event id: the user database changed
constexpr int ZT_CMD_OVERVIEW = 44339;
// A block of 100 numbers whose last one has a second name, ZT_CMD_FIRST_START_DEFAULTS.
constexpr int ZT_CMD_DEFAULTS_FIRST = 44400; // to 44499
// The next number, 44500, already starts the ZT_CMD_LOAD_LD_FIRST group, so the two blocks touch
// and a range test must stop at exactly this value.
constexpr int ZT_CMD_DEFAULTS_LAST = 44499;
// The same number as ZT_CMD_DEFAULTS_LAST, so a range test over the defaults group matches this
// command as well. Test for it first where it needs handling of its own. The two names can't both
// be case labels in one switch.
constexpr int ZT_CMD_FIRST_START_DEFAULTS = 44499;
// 100 numbers with no LAST constant. The following constant is 44608, so the end has to be written
// as ZT_CMD_LOAD_LD_FIRST + 99; 44600-44607 are outside the group.
constexpr int ZT_CMD_LOAD_LD_FIRST = 44500;        // to 44599
// The audio groups mirror the video ones 600 higher: 44008-44024 becomes 44608-44624, again 17
// numbers. Changing the size of one group breaks that match.
constexpr int ZT_CMD_AUDIO_SETTINGS_FIRST = 44608; // to 44624
// Starts right after the audio settings and holds ten numbers, like the video device group: 44025
// + 600 = 44625. Subtracting this constant gives a place from 0 to 9.
constexpr int ZT_CMD_AUDIO_DEVICE_FIRST = 44625;   // to 44634
// 16 numbers, so command - ZT_CMD_AUDIO_TH_FIRST runs from 0 to 15. It doesn't adjoin the audio
// device group, which ends at 44634.
constexpr int ZT_CMD_AUDIO_TH_FIRST = 44720;       // to 44735
// Subtracting this gives a place from 0 to 99 in the group: 44803 gives 3.
constexpr int ZT_CMD_CORES_FIRST = 44800;          // to 44899
// Included in the group, and the highest number named in the main command range, which itself runs
// on to ZT_CMD_LAST.
constexpr int ZT_CMD_CORES_LAST = 44899;

// A ZT_INFO_MENU event carries the command in the low 16 bits of its index and the phase
// (0 before, 1 after the engine ran the command) in the high 16 bits.
constexpr int ZtMenuEventIndex(int command, int phase) {
    // For command 44002, phase 0 gives 44002 and phase 1 gives 65536 + 44002 = 109538. A receiver
    // gets the parts back with index & 0xFFFF and index >> 16. Don't read the low half through a
    // signed 16-bit type, as the commands named above from ZT_CMD_FIRST on exceed 32767. The mask
    // keeps higher bits of the command, or the sign bits of a negative one, from overwriting the
    // phase: -1 contributes only 65535. The phase isn't masked, so callers must pass 0 or 1.
    return (phase << 16) | (command & 0xFFFF);
}
