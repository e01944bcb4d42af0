#pragma once
// The product code: the name the server list, the product definition
// ("prod-CODE.vpu"), the program package, the statistics and the machine's registry know
// this product by. The maker's tool and the installer take it from here.

namespace vpu {

const char* const kProductCode = "av_pda_palm";

}  // namespace vpu
