// A toolbar's icon set: every .ico file of the configuration folder's images folder, known by its
// lower-case name, loaded into the bar's image list the first time a button shows it.
// Thread rule: the lock guards the map; the bar's image list belongs to the UI thread.
#pragma once

#include <afxmt.h>
#include <afxtoolbarimages.h>

#include <map>

class CZTImages {
public:
    struct ICON {
        int index = -1; // in the bar's image list, -1 until added
        int w = 0;
        int h = 0;
        CString path;
        CString name;
        HICON icon = nullptr;
    };

    CZTImages(CMFCToolBarImages* images, const CString& folder);
    virtual ~CZTImages();
    CZTImages(const CZTImages&) = delete;
    CZTImages& operator=(const CZTImages&) = delete;

    // Registers every icon file of the folder at w x h; returns the number of entries.
    int ScanIcons(int w, int h);
    // Destroys the loaded icons and empties the map.
    void ClearIcons(bool lock);
    // The image index of an icon (loaded and added on first use); -1 when unknown or unreadable.
    int ImageIndex(const CString& name);
    CSize ScannedSize() const { return CSize(m_w, m_h); }

    CCriticalSection m_lock;
    CMFCToolBarImages* m_pImages; // not owned
    std::map<CString, ICON> m_icons;

private:
    CString m_folder;
    int m_w = 0;
    int m_h = 0;
};
