#pragma once
// Resource IDs of the self-extracting setup.
#define IDS_SFX_CAPTION 100
#define IDS_SFX_DAMAGED 101
#define IDS_SFX_UNPACK_FAILED 102
#define IDS_SFX_START_FAILED 103
