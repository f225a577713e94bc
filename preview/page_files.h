// SPDX-License-Identifier: Apache-2.0
#pragma once

// The preview page's files, built into the program.

namespace preview {

/// The preview page's files (preview/page/), built into the program as they are.
extern const char *const kPreviewPageHtml;
extern const char *const kPreviewPageCss;
extern const char *const kPreviewPageJs;

} // namespace preview
