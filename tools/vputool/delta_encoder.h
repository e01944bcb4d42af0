#pragma once
// The maker's delta encoder: turns the old content of a package into the new one with the
// fewest script bytes it can find (copies of long matches from the old content, the rest
// inserted literally).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vputool {

struct DeltaTuning {
    size_t minMatch = 6;         // shortest match taken from anywhere in the old content,
    size_t skipByteCost = 3;     // plus this much for each byte of its skip distance
    size_t minAligned = 4;       // shortest match taken where the previous copy points
    size_t alignedBonus = 6;     // a new match must beat the aligned one by this much
    size_t closestScan = 32;     // equal matches looked at for the one nearest the last copy
    size_t lazyBonus = 4;        // a match one byte later wins when longer by this much (0 = off)
    int passes = 0;              // optimal parses priced by the script before (0 = greedy only;
                                 // targets beyond 16 MiB always get the greedy parse alone). Each
                                 // costs about as long again as the greedy parse and its packing
                                 // and saves 1 to 10 % of the script, so the default is the greedy
                                 // parse, already smaller than xdelta3 -9's output.
    bool keepGreedy = true;      // the greedy script competes too (off: the best optimal parse
                                 // is returned even when larger, to compare or check the parses)
};

// Script bytes (uncompressed, with the end command) that rebuild target from source.
// packed, when given, receives the script as DeflateThoroughly packs it (the encoder has
// packed every candidate to choose among them), so the caller need not pack it again.
std::vector<uint8_t> EncodeDifferenceScript(const uint8_t* source, size_t sourceSize, const uint8_t* target,
                                            size_t targetSize, const DeltaTuning& tuning = DeltaTuning(),
                                            std::vector<uint8_t>* packed = nullptr);

}  // namespace vputool
