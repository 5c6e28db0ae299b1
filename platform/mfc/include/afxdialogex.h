// CDialogEx, as the system's code includes it.
#pragma once

#include "afxwin.h"
