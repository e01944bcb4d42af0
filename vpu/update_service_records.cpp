#include "vpu/update_service_records.h"

#include "vpu/little_endian.h"

namespace vpu {

// Request: magic, version, verb, reserved (0). Reply: magic, version, then the six fields.

void EncodeServiceRequest(const ServiceRequest& request, uint8_t out[kServiceRequestLength])
{
    PutU32LE(out, kServiceRequestMagic);
    PutU32LE(out + 4, kServiceRecordVersion);
    PutU32LE(out + 8, request.verb);
    PutU32LE(out + 12, 0);
}

bool DecodeServiceRequest(const uint8_t* data, size_t length, ServiceRequest& request, const char*& why)
{
    why = nullptr;
    if (length != kServiceRequestLength)
        why = "wrong length";
    else if (GetU32LE(data) != kServiceRequestMagic)
        why = "wrong magic";
    else if (GetU32LE(data + 4) != kServiceRecordVersion)
        why = "unknown version";
    else if (GetU32LE(data + 8) < VerbScheduledUpdate || GetU32LE(data + 8) > VerbLastResult)
        why = "unknown verb";
    else if (GetU32LE(data + 12) != 0)
        why = "reserved field set";
    if (why)
        return false;
    request.verb = GetU32LE(data + 8);
    return true;
}

void EncodeServiceReply(const ServiceReply& reply, uint8_t out[kServiceReplyLength])
{
    const uint32_t fields[8] = {kServiceReplyMagic, kServiceRecordVersion, reply.state, reply.reason,
                                reply.packagesResult, reply.filesResult, reply.restartNeeded, reply.newBuild};
    for (int i = 0; i < 8; i++) PutU32LE(out + 4 * i, fields[i]);
}

bool DecodeServiceReply(const uint8_t* data, size_t length, ServiceReply& reply, const char*& why)
{
    why = nullptr;
    if (length != kServiceReplyLength)
        why = "wrong length";
    else if (GetU32LE(data) != kServiceReplyMagic)
        why = "wrong magic";
    else if (GetU32LE(data + 4) != kServiceRecordVersion)
        why = "unknown version";
    else if (GetU32LE(data + 8) > StateNoResult)
        why = "unknown state";
    if (why)
        return false;
    reply.state = GetU32LE(data + 8);
    reply.reason = GetU32LE(data + 12);
    reply.packagesResult = GetU32LE(data + 16);
    reply.filesResult = GetU32LE(data + 20);
    reply.restartNeeded = GetU32LE(data + 24);
    reply.newBuild = GetU32LE(data + 28);
    return true;
}

static bool PlainText(const std::string& s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool FormatAskersSettings(bool direct, const std::string& server, const std::string& bypass, std::string& text)
{
    text.clear();
    if (direct) {
        text = "direct";
        return true;
    }
    if (server.empty() || !PlainText(server) || !PlainText(bypass) || server.size() + bypass.size() > 1024)
        return false;
    text = "proxy\t" + server + "\t" + bypass;
    return true;
}

bool ParseAskersSettings(const std::string& text, bool& direct, std::string& server, std::string& bypass)
{
    if (text == "direct") {
        direct = true;
        server.clear();
        bypass.clear();
        return true;
    }
    if (text.compare(0, 6, "proxy\t") != 0 || text.size() > 1024 + 7)
        return false;
    const size_t tab = text.find('\t', 6);
    if (tab == std::string::npos)
        return false;
    const std::string s = text.substr(6, tab - 6), b = text.substr(tab + 1);
    if (s.empty() || !PlainText(s) || !PlainText(b))
        return false;
    direct = false;
    server = s;
    bypass = b;
    return true;
}

const char* ServiceVerbName(uint32_t verb)
{
    switch (verb) {
    case VerbScheduledUpdate: return "scheduled update";
    case VerbUpdateNow: return "update now";
    case VerbLastResult: return "last result";
    }
    return "?";
}

const char* ServiceStateName(uint32_t state)
{
    switch (state) {
    case StateDone: return "done";
    case StateRefused: return "refused";
    case StateBusy: return "busy";
    case StateBadRequest: return "bad request";
    case StateNoResult: return "no result";
    }
    return "?";
}

}  // namespace vpu
