// SPDX-License-Identifier: Apache-2.0
// The page's texts come from preview/page/, each a raw string literal that embed_page.cmake
// writes into the build folder.
#include "preview/page_files.h"

namespace preview {

const char *const kPreviewPageHtml =
#include "page_html.inc"
    ;
const char *const kPreviewPageCss =
#include "page_css.inc"
    ;
const char *const kPreviewPageJs =
#include "page_js.inc"
    ;

} // namespace preview
