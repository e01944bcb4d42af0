#pragma once
// The library's side of the update service: it starts the service when it does not run,
// makes sure that the pipe it reaches is served by that very service (a program that took
// the pipe's name first is refused), sends one fixed request and reads the fixed reply.
#include <cstdint>

#include "installed/program_log.h"
#include "vpu/update_service_records.h"

namespace vantry {

// 0 with reply set, or the system error that kept the request from being answered (each
// failure logged). A reply that is not "done" is the service's answer, not a failure here.
uint32_t AskUpdateService(uint32_t verb, vpu::ServiceReply& reply, installed::ProgramLog& log);

// The result code a run through the service gives the caller when the service did not
// run it to its end: busy, refused (with its reason) or a malformed request.
uint32_t ServiceRefusalCode(const vpu::ServiceReply& reply);

}  // namespace vantry
