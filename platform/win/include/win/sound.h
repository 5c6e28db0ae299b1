// Playing wave files: PCM WAV files (8, 16, 24 or 32 bits, any rate and channel count the
// device takes) through ALSA's "default" device. One sound plays at a time: a new one, or a
// null sound (purge), stops the one playing, synchronous or not. Without a device, or with a file
// that is missing or not a PCM wave file, the call answers FALSE at once. SND_FILENAME is the
// only source (no aliases, resources or memory images).
//
// Thread rule: callable from any thread; a synchronous call returns when its sound has ended
// or was stopped.
#pragma once

#include "win/types.h"

#define SND_SYNC 0x00000000u
#define SND_ASYNC 0x00000001u
#define SND_NODEFAULT 0x00000002u
#define SND_MEMORY 0x00000004u
#define SND_LOOP 0x00000008u
#define SND_NOSTOP 0x00000010u
#define SND_PURGE 0x00000040u
#define SND_ALIAS 0x00010000u
#define SND_FILENAME 0x00020000u

constexpr DWORD ERROR_NOT_READY = 21; // no sound device

// sound null: stops the sound playing (TRUE). SND_NOSTOP: FALSE while another sound plays.
BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);
#define PlaySound PlaySoundW
