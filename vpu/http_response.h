#pragma once
// Reader of an HTTP/1.0 response as it arrives from a socket: finds the end of the
// header within a fixed limit, reads the status and the announced length, and hands
// back the body bytes of each received block. The body runs to the end of the
// connection (HTTP/1.0, no keep-alive).
#include <cstddef>
#include <cstdint>
#include <string>

namespace vpu {

const size_t kHttpHeaderLimit = 8192;

class HttpResponseReader {
public:
    struct Block {
        bool headerEnded = false;  // the header ended within this block
        const char* body = nullptr;  // body bytes of this block (points into the fed data)
        size_t bodyLength = 0;
    };

    // Feeds received bytes. Returns false when reading must stop: the header did not
    // end within kHttpHeaderLimit bytes (the status then stays 0).
    bool Feed(const char* data, size_t length, Block& block);

    bool HeaderComplete() const { return state_ == Body; }
    bool HeaderTooLong() const { return state_ == TooLong; }
    // The status code of the status line; 0 while unknown or when it holds no number.
    int Status() const { return status_; }
    // The value of "Content-Length:", -1 when absent; capped at INT32_MAX.
    int64_t ContentLength() const { return contentLength_; }
    // The header up to and with the CR LF of its last line, in lower case.
    const std::string& Header() const { return header_; }
    // The value of "Location:" with its case kept (an address may need it); empty when
    // absent.
    const std::string& Location() const { return location_; }

private:
    enum State { Head, Body, TooLong };
    void ParseHeader();

    State state_ = Head;
    std::string header_;
    std::string location_;
    int status_ = 0;
    int64_t contentLength_ = -1;
};

// True when one of the "proxy-authenticate" lines of a lower-case header offers "basic".
bool ProxyOffersBasic(const std::string& lowerHeader);

}  // namespace vpu
