// The callbacks through which the capture library hands frames, images and paint events to its
// host, and the count of grabber callbacks in progress that the stop paths drain.
#pragma once

#include <windows.h>

// A video or audio sample: the frame or sound bytes (the host may change them in place), their
// byte count, and the grabber's header area (a BITMAPINFOHEADER for video, the rotated one while a
// quarter turn is active; a WAVEFORMATEX for sound). Answer 1 to keep the frame as the window's
// paint frame (with write-back on, it also replaces the sample's bytes). Called on a streaming
// thread: it must never wait for the capture window's thread.
typedef int (*VideoSampleCallback)(void* user, double sampleTime, void* data, unsigned size,
                                   const void* format);

// An encoded image of size bytes; extension names its format without a dot ("png", "jpg").
typedef int (*ImageBytesCallback)(void* user, const void* bytes, int size, double sampleTime,
                                  const wchar_t* extension);

// After the window painted its kept frame, stretched into drawn.
typedef void (*PaintCallback)(void* user, HDC dc, const RECT* drawn);

// Fills a push source's sample buffer. 0: filled, deliver and advance; 2: end of stream; any other
// value: deliver as it is, not a sync point, without advancing the times.
typedef int (*PullCallback)(void* user, double startTime, double stopTime, unsigned char* buffer, int size);

// A decoded frame of a frame sequence, bottom-up rows.
typedef void (*FrameSequenceCallback)(void* user, double time, const void* pixels, int width, int height,
                                      int bitsPerPixel);

// Grabber callbacks in progress in the process; changed only with interlocked operations.
extern volatile LONG framesInFlight;
