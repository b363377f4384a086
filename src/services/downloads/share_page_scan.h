#pragma once
#include <QByteArray>
#include <optional>

// The attributes a share page's download button carries, decoded as an HTML parser decodes them
// (character references included), in UTF-8.
struct ShareButton {
    std::optional<QByteArray> scrambledUrl; // data-scrambled-url
    std::optional<QByteArray> href;
};

// The first start tag whose id is "downloadButton", found in one pass of HTML's tokenizer rules,
// with no tree: time and memory stay linear in the page whatever its markup (nesting, misnested
// or self-closed tags, attribute floods). Text of script, style, title and the like, comments
// and declarations are skipped as a parser skips them. The page is read as HTML throughout: inside
// SVG or MathML, where a parser switches to foreign rules, a CDATA section is taken for a bogus
// comment and a <style> or <title> for text.
std::optional<ShareButton> findShareButton(const QByteArray &utf8Html);
