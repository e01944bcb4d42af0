#pragma once
// The install library's four operations, bound by ordinal (see instaide.def).
// Include <windows.h> first.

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
