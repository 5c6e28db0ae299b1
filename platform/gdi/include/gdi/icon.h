// Icons from .ico files (BMP entries with their AND mask, PNG entries), drawn with alpha or
// through their mask, and image lists of equally sized icons. Thread-safe; icons are immutable
// once loaded.
#pragma once

#include "win/types.h"

#define IMAGE_BITMAP 0u
#define IMAGE_ICON 1u
#define IMAGE_CURSOR 2u

#define LR_DEFAULTCOLOR 0x0000u
#define LR_LOADFROMFILE 0x0010u
#define LR_LOADTRANSPARENT 0x0020u
#define LR_DEFAULTSIZE 0x0040u
#define LR_LOADMAP3DCOLORS 0x1000u

#define DI_MASK 0x0001u
#define DI_IMAGE 0x0002u
#define DI_NORMAL 0x0003u
#define DI_DEFAULTSIZE 0x0008u

// Only icons from files (IMAGE_ICON with LR_LOADFROMFILE). The entry that fits best is taken
// (the size asked for, else the nearest larger, else the largest) and scaled to cx x cy. A zero
// size is the standard icon size with LR_DEFAULTSIZE, else the entry's own. The transparency and
// 3-D colour flags change nothing for icons, whose mask or alpha already says what shows.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
// Draws the icon into the rectangle at (x, y) of cx x cy (zero: DI_DEFAULTSIZE's standard size,
// else the icon's own), stretched nearest-neighbour; with a brush the rectangle is filled first.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flickerFree, UINT flags);
BOOL DestroyIcon(HICON icon);

#define ILC_MASK 0x0001u
#define ILC_COLOR 0x0000u
#define ILC_COLOR24 0x0018u
#define ILC_COLOR32 0x0020u
#define ILD_NORMAL 0x0000u
#define ILD_TRANSPARENT 0x0001u

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// index -1 appends. Answers the image's index, -1 on failure. The icon is copied at the list's
// image size.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
#define ImageList_AddIcon(list, icon) ImageList_ReplaceIcon(list, -1, icon)
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
int ImageList_GetImageCount(HIMAGELIST list);
// A new image size empties the list.
BOOL ImageList_SetIconSize(HIMAGELIST list, int cx, int cy);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);

#define LoadImage LoadImageW
