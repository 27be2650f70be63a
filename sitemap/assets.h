#pragma once

#include <string_view>

// The page's source files (page.html, page.css, page.js in this folder), as
// the build embeds them.
namespace zelmor::sitemap::assets {

extern const std::string_view kPageHtml;
extern const std::string_view kPageCss;
extern const std::string_view kPageJs;

}  // namespace zelmor::sitemap::assets
