#pragma once
// Signature blocks appended by the maker: DSA over the MD5 of the whole file (binary), DSA
// over the text digest (text), or the text digest alone (digest).
#include <cstdint>
#include <string>
#include <vector>

#include "tools/vputool/dsa_signer.h"

namespace vputool {

enum SignKind { SignBinary, SignText, SignDigest };

bool ParseSignKind(const std::string& text, SignKind& kind);

// Appends the block of the kind to data in memory; signer may be null for SignDigest.
// Text kinds first end the text with a line end (so the block does not join the last
// line) and put one after the block, so that the installer keeps the whole file; they
// refuse text the installer would refuse (vpu::FirstUnsignedTextByte).
// A binary block with Ed25519 keys first appends the modern block for the role (what the
// file is for, vpu::SignatureRole), then the DSA block over everything before it when the
// signer holds a DSA key. Text kinds take the DSA key only.
bool AppendSignature(std::vector<uint8_t>& data, SignKind kind, const DsaSigner* signer,
                     uint8_t role = vpu::RolePackage);

// The same on a file, replaced atomically.
bool SignFile(const std::string& path, SignKind kind, const DsaSigner* signer, uint8_t role = vpu::RolePackage);

}  // namespace vputool
