#pragma once
// The log viewer: the run's log as rich text, filtered by level and category, with a copy
// to the clipboard as plain text and as "Rich Text Format".
#include <cstdint>
#include <string>

namespace orlin {

class SetupContext;

void ShowLogViewer(SetupContext& ctx);

// The category mask of the viewer's boxes: bits 0 (general) to 5 (package) as checked,
// every bit above them set so that internet lines always show.
uint32_t LogViewerMask(const bool checked[6]);

}  // namespace orlin
