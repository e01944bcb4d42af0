#pragma once
// The install library's four operations, bound by ordinal (see instaide.def).
// Include <windows.h> first.
//
// This stand-in keeps everything in plain files that a test or a person can read:
//
//   Instaide.ini beside the library lists the handheld users:
//     [Users]
//     Count=2
//     User0=Alice
//     User1=Bob
//     [Queue]
//     Root=C:\Palm          (optional; default: the folder "Palm" beside the library)
//   A user's install queue is the folder "<Root>\<user>\Install", as desktop sync
//   software keeps it: each queued file is copied there under its bare name (an older
//   copy is replaced whole), and "<Root>\queue.log" gets one line "<user>|<file name>"
//   per queued file, in the order of the calls.
//
// A user name that is empty, longer than 259 characters, holds a character that cannot
// stand in a folder name ("\/:*?"<>|", control characters), ends in a dot or a blank
// (which Windows drops, so "Alice." would share Alice's queue) or is a device name (CON,
// PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or without an extension) is refused: its name
// request and its queuing fail.

extern "C" {
// 101: number of handheld users; below 1 means none.
int WINAPI IaUserCount(void);
// 102: name of user index into name; size is in/out. Above 0: the name is there.
int WINAPI IaUserName(int index, char* name, int* size);
// 103: queues a file for the user's next synchronisation; 0 when queued.
int WINAPI IaQueueFile(const char* user, const char* path);
// 106: called before queuing with the bare file name; its result is not examined.
int WINAPI IaPrepareQueue(const char* user, const char* fileName);
}
