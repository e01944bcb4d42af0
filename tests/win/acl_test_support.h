#pragma once
// Reading back an access list in the Windows tests: the rights its entries give (or refuse)
// one account, named by its SID in text form ("SY", "BU", "S-1-5-11").
#include <windows.h>
#include <sddl.h>

// The rights that the allowed (with denied: the refused) entries of acl give sidText; 0 when
// none, or when the SID cannot be read.
inline DWORD AceMask(PACL acl, const char* sidText, bool denied = false)
{
    PSID sid = nullptr;
    if (!ConvertStringSidToSidA(sidText, &sid)) return 0;
    DWORD mask = 0;
    for (DWORD i = 0; acl && i < acl->AceCount; i++) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(acl, i, (void**)&ace)) continue;
        if (ace->AceType != (denied ? ACCESS_DENIED_ACE_TYPE : ACCESS_ALLOWED_ACE_TYPE)) continue;
        ACCESS_ALLOWED_ACE* a = (ACCESS_ALLOWED_ACE*)ace;
        if (EqualSid((PSID)&a->SidStart, sid)) mask |= a->Mask;
    }
    LocalFree(sid);
    return mask;
}
