// The engine facade of one analysis core and the interfaces it hands out (library ZtEngineEx).
//
// One CZtEngineExLD per core, embedded in the program's core record: built first, destroyed
// last. The program derives its three callback objects from the base, database and settings
// bases below and hands each over with Connect; the engine calls their virtual slots, possibly
// on threads of its own, and the program calls the engine's bodies of the slots it overrides.
// The slot order of every class here is part of the contract.
#pragma once

#include "ZtEngine.h"
#include "ZtEngineIds.h"
#include "win/types.h"
#include "afx/olevariant.h"

#include <memory>

struct MSG;

#define ZT_ENGINEEX_API __attribute__((visibility("default")))

namespace CZtEngineExNS {

class CZtEngineExLD;
struct CZtEngineExLDAccess; // the engine's own way in

// The language table. Returned texts stay the table's.
class CZtEngineExLangInterface {
public:
    // The text of a text id, or `defaultText` when there is none.
    virtual const wchar_t* GetText(int id, const wchar_t* defaultText) = 0;
    // The text of a key, or `defaultText` when there is none (empty text for a NULL default).
    virtual const wchar_t* GetTextByKey(const wchar_t* key, const wchar_t* defaultText) = 0;
    // The text id of a key; -1 when the table has no such key.
    virtual int GetTextId(const wchar_t* key) = 0;
    // The name of language `index`; empty past the last.
    virtual const wchar_t* GetLanguageName(int index) = 0;
    // An English text in the current language; the text itself when the table has no translation.
    virtual const wchar_t* TranslateText(const wchar_t* text) = 0;

protected:
    ~CZtEngineExLangInterface() = default;
};

// The base callback: variable events and host services. Slots in this order.
class ZT_ENGINEEX_API CZtEngineExBaseInterface {
public:
    CZtEngineExBaseInterface();
    void Connect(CZtEngineExLD* engine);

    virtual void OnVarChanged(int id, int index);
    virtual void OnVideoInput(double time, unsigned char* bits, int width, int height, int bitCount);
    virtual void IgnoredEventA(int a, LPARAM b);
    // true when the engine's result `id` is shown in `window`.
    virtual bool OnResultAlign(int id, HWND window, DWORD* colour, int a, int b);
    virtual void PlaySoundFile(int flag, int a, int b, const wchar_t* file, DWORD tick);
    virtual void OnMarker(int marker);
    virtual bool IsMarker(int marker);
    virtual bool HasCmdArg(const wchar_t* name, int n);
    virtual bool GetCmdArg(const wchar_t* name, int offset, wchar_t* buffer, int length);
    virtual bool CanStartFile(const wchar_t* path);
    virtual void SetSplashClosed(bool closed);
    virtual void Sync();
    virtual void PutImg0();
    virtual void* EchoArgumentA(void* argument);
    virtual void* EchoArgumentB(void* argument);
    virtual void IgnoredEventB(int a, LPARAM b);
    virtual ~CZtEngineExBaseInterface();

protected:
    CZtEngineExLD* m_pEngine;

private:
    friend struct CZtEngineExLDAccess;
};

// The database callback: user items, sessions and their files. Slots in this order; the
// destructor is not virtual.
class ZT_ENGINEEX_API CZtEngineExDatabaseInterface {
public:
    CZtEngineExDatabaseInterface();
    ~CZtEngineExDatabaseInterface();

    virtual void Connect(CZtEngineExLD* engine);
    virtual bool GetBasePath(wchar_t* buffer, int length);
    virtual bool SetBasePath(wchar_t* path);
    // The number of items read, or below 0 when the database is busy and the caller should retry.
    virtual int Reload();
    virtual int GetItemCount();
    virtual bool GetItemBasePath(int index, wchar_t* buffer, int length);
    // The selected item's index, -1 when none is selected.
    virtual int GetCurrentItem();
    virtual bool SelectItem(int index, int how);
    // The new item's index, -1 when it cannot be made.
    virtual int NewItem(const wchar_t* id);
    virtual bool NewID(wchar_t* buffer, int length);
    virtual bool SetItemData(const wchar_t* key, const wchar_t* value);
    virtual bool GetItemData(const wchar_t* key, wchar_t* buffer, int length);
    virtual bool AskUserId(void* context, bool ask);
    virtual bool IsStarted();
    virtual bool StartSession(const wchar_t* name, const wchar_t* user);
    virtual bool StopSession(bool keep);
    // The running session's name, or the last one's after it stopped.
    virtual bool GetSessionName(wchar_t* buffer, int length);
    virtual bool GetSessionFilePath(const wchar_t* name, wchar_t* buffer, int length);
    virtual bool AddReference(const wchar_t* path);
    virtual const wchar_t* GetLastFile(const wchar_t* name);
    virtual bool WriteFile(const wchar_t* name, const void* data, unsigned size, bool append);
    virtual unsigned ReadFile(const wchar_t* name, void* buffer, unsigned size, bool fromStart);
    virtual bool CloseFile(const wchar_t* name, bool keep);
    virtual bool OnSessionClosed(const wchar_t* name);
    virtual HBITMAP GetCapturedImage(int session, int index);
    // index -1: the number of files of the last session; otherwise the path of file `index`,
    // cut to `length` - 1 characters. The path's length, 0 when there is no such file.
    virtual unsigned GetLastSessionFiles(int index, wchar_t* buffer, int length);
    virtual int GetDBMode();
    virtual void SetDBMode(int mode);
    virtual void SetStatus(const wchar_t* session, const char* status);
    virtual bool ValidateSessionFace();

protected:
    CZtEngineExLD* m_pEngine;

private:
    friend struct CZtEngineExLDAccess;
};

// The settings callback: the settings store over the program's profile. Slots in this order.
class ZT_ENGINEEX_API CZtEngineExRegInterface {
public:
    CZtEngineExRegInterface();
    void Connect(CZtEngineExLD* engine);

    // The registry key that names the settings store.
    virtual const wchar_t* GetRegBase0();
    virtual const wchar_t* GetCoreRegPath(bool withApp);
    virtual int ReadInt(const wchar_t* section, const wchar_t* entry, int defaultValue);
    virtual bool WriteInt(const wchar_t* section, const wchar_t* entry, int value);
    virtual int ReadString(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int length,
                           const wchar_t* defaultValue);
    virtual bool WriteString(const wchar_t* section, const wchar_t* entry, const wchar_t* value);
    virtual int ReadBinary(const wchar_t* section, const wchar_t* entry, void* buffer, int length);
    virtual bool WriteBinary(const wchar_t* section, const wchar_t* entry, const void* data, int length);
    // Read the engine's settings from a file written by SaveSettings into the store, then
    // ReloadLayout. 0 on failure.
    virtual int LoadSettings(const wchar_t* path, const wchar_t* section);
    virtual int SaveSettings(const wchar_t* path, const wchar_t* section, bool all);
    virtual void ReloadLayout();
    // RegLoad: the value's present content is the default.
    virtual bool RegLoad(const wchar_t* section, const wchar_t* entry, bool& value);
    virtual bool RegLoad(const wchar_t* section, const wchar_t* entry, POINT& value);
    virtual bool RegLoad(const wchar_t* section, const wchar_t* entry, RECT& value);
    virtual bool RegLoad(const wchar_t* section, const wchar_t* entry, float& value);
    virtual bool RegLoad(const wchar_t* section, const wchar_t* entry, double& value);
    virtual bool RegLoad(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int length);
    virtual bool RegLoad(const wchar_t* section, const wchar_t* entry, int& value);
    virtual bool RegLoad(const wchar_t* section, const wchar_t* entry, __int64& value);
    virtual bool RegSave(const wchar_t* section, const wchar_t* entry, bool value);
    virtual bool RegSave(const wchar_t* section, const wchar_t* entry, const POINT& value);
    virtual bool RegSave(const wchar_t* section, const wchar_t* entry, const RECT& value);
    virtual bool RegSave(const wchar_t* section, const wchar_t* entry, float value);
    virtual bool RegSave(const wchar_t* section, const wchar_t* entry, double value);
    virtual bool RegSave(const wchar_t* section, const wchar_t* entry, const wchar_t* value);
    virtual bool RegSave(const wchar_t* section, const wchar_t* entry, int value);
    virtual bool RegSave(const wchar_t* section, const wchar_t* entry, __int64 value);
    virtual ~CZtEngineExRegInterface();

protected:
    CZtEngineExLD* m_pEngine;

private:
    friend struct CZtEngineExLDAccess;
};

// The engine's time graph window.
class CZtEngineExGraphInterface {
public:
    virtual HWND GetWindow() = 0;
    virtual int GetCount() = 0;
    virtual bool AddGraph(int id, int position) = 0;
    virtual bool SetMinMax(int id, float min, float max, bool automatic) = 0;
    virtual bool SetName(int id, const wchar_t* name) = 0;
    virtual bool SetTag(int id, const wchar_t* tag) = 0;
    virtual bool Enable(int id, bool enable) = 0;
    virtual bool RegLoad(int id) = 0;
    // true when the wheel was used.
    virtual bool OnMouseWheel(UINT flags, short delta, POINT point) = 0;

protected:
    ~CZtEngineExGraphInterface() = default;
};

// The engine's histogram window.
class CZtEngineExHistInterface {
public:
    virtual HWND GetWindow() = 0;
    virtual bool AddHist(int groupId, int id) = 0;

protected:
    ~CZtEngineExHistInterface() = default;
};

// The engine's statistics windows, one per tag.
class CZtEngineExStatInterface {
public:
    // NULL for a tag the engine has no statistics window for.
    virtual HWND GetWindow(const wchar_t* tag) = 0;

protected:
    ~CZtEngineExStatInterface() = default;
};

// The engine's LD window.
class CZtEngineExLdwInterface {
public:
    virtual HWND GetLdwWindow() = 0;

protected:
    ~CZtEngineExLdwInterface() = default;
};

// The engine's auto-capture window and the images it captured.
class CZtEngineExCaptureInterface {
public:
    virtual HWND GetCaptureWindow() = 0;
    // Up to `max` most recent captures: bitmaps (the engine's), their tick counts and numbers.
    // Returns the number filled in.
    virtual int GetCaptureHistory(HBITMAP* bitmaps, DWORD* ticks, int* numbers, int max) = 0;

protected:
    ~CZtEngineExCaptureInterface() = default;
};

// The engine's measurement.
class CZtEngineExMeasureInterface {
public:
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual bool IsStarted() = 0;

protected:
    ~CZtEngineExMeasureInterface() = default;
};

// The facade of one analysis core.
class ZT_ENGINEEX_API CZtEngineExLD {
public:
    CZtEngineExLD();
    ~CZtEngineExLD();
    CZtEngineExLD(const CZtEngineExLD&) = delete;
    CZtEngineExLD& operator=(const CZtEngineExLD&) = delete;

    // Starts the core with `frame` as its owner window: the core's result window, or NULL when
    // the core cannot run.
    HWND Start(HWND frame);
    void Stop();
    // Nonzero when the engine consumed the message.
    int PreTranslateMessage(MSG* message);

    // The value in type `vt`; VT_EMPTY when the engine has no answer.
    COleVariant GetVar(int id, int index, VARTYPE vt, int mode);
    bool PutVar(int id, int index, const COleVariant& value, int mode);
    // 0 for an unknown tag; a decimal text answers its number.
    int Tag2Id(const wchar_t* tag);
    // After this, Tag2Id(tag) gives `id`. Returns `id`, 0 when nothing was registered.
    int AddId(int id, const wchar_t* tag);
    // true when `colour` was written.
    bool UpdateColor(int id, int index, int part, DWORD* colour);

    // Runs a command, raising ZT_INFO_MENU with phase 0 before and phase 1 after on the calling
    // thread.
    bool OnMenu(int command);
    // state -1: remove the command, 0: disabled, otherwise enabled; flags bit 0: checked.
    // `text` holds 256 characters: a caption of at most 255 characters and its NUL, left
    // untouched when the engine has none.
    bool GetMenuState(int command, int& state, int& flags, wchar_t* text);

    // 0 on failure. "*" reopens the last document after a clean start, "" after an unclean one.
    int OpenDocument(const wchar_t* path);
    bool GetCurrentDocument(wchar_t* buffer, int length);

    HWND GetWindow();
    // The configuration folder below the program folder, relative, without separators at
    // either end.
    const wchar_t* GetConfigBase();

    CZtEngineExLangInterface* GetLang();
    CZtEngineExRegInterface* GetReg();
    CZtEngineExDatabaseInterface* GetDB();
    CZtEngineExMeasureInterface* GetMeasure(); // may be NULL
    CZtEngineExGraphInterface* GetGraph();
    CZtEngineExHistInterface* GetHist(); // never NULL
    CZtEngineExStatInterface* GetStat(int index);
    CZtEngineExLdwInterface* GetLDW();
    CZtEngineExCaptureInterface* GetCapture();
    CZtEngineLD* GetEngine();

    struct Impl; // the engine's own

private:
    friend struct CZtEngineExLDAccess;
    std::unique_ptr<Impl> m_impl;
};

} // namespace CZtEngineExNS

// Blocks the engine hands out for the caller to release.
class ZT_ENGINEEX_API CZtEngineExTools {
public:
    static void free(void* block);
};
