/*
 * Walks an HTML page once, front to back, and gives the link attributes of the first start tag
 * whose id is "downloadButton". Scanner::run goes from '<' to '<', has readTag note where the
 * wanted values lie, and passes over comments and raw text, where something that looks like a tag
 * is not one. Only the matching tag's values reach gumbo, through decode, as a document of one
 * element. Positions are byte offsets into the caller's page, which must stay alive and unchanged
 * during the scan; n means the page's end.
 */
#include "services/downloads/share_page_scan.h"

#include <gumbo.h>
#include <cstring>
#include <memory>

// Gumbo's tree builder is not linear in the page (a parse error copies the stack of open
// elements, scope checks walk it), and neither gumbo nor libxml2 offers its tokenizer alone, so
// the few tokenizer states a start tag's attributes depend on are followed here. Every step moves
// forward; no position is looked at more than a bounded number of times.

namespace {

// The five characters HTML counts as white space. std::isspace would add the vertical tab, depend
// on the locale and be undefined for negative chars.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Folds ASCII letters only, so the bytes of multi-byte UTF-8 characters stay as they are.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// A tag or attribute name in lower case, kept as far as the names looked for need.
struct Name {
    // Not NUL-terminated; length says how much is filled. The longest name looked for,
    // "data-scrambled-url", has 18 characters, so a name over 20 can be cut and flagged as
    // matching nothing.
    char text[20];
    int length = 0;
    bool tooLong = false;

    void add(char c)
    {
        if (length == int(sizeof text)) {
            tooLong = true;
            return;
        }
        text[length++] = c == '\0' ? '\xff' : lower(c); // NUL reads as U+FFFD: matches no name
    }
    bool is(const char *name) const
    {
        return !tooLong && int(std::strlen(name)) == length && std::memcmp(text, name, size_t(length)) == 0;
    }
};

// A half-open byte range. from -1 means the attribute is missing; from equal to to means it is
// there but empty.
struct Span {
    qsizetype from = -1;
    qsizetype to = -1;
    bool present() const { return from >= 0; }
};

// Indexes both kWantedNames and Tag::values, so the order here and in the name table must stay the
// same.
enum Wanted { Id, Scrambled, Href, WantedCount };
const char *const kWantedNames[WantedCount] = {"id", "data-scrambled-url", "href"};

struct Tag {
    Name name;
    Span values[WantedCount]; // raw, as they stand in the page; the first of each name wins
};

class Scanner {
public:
    explicit Scanner(const QByteArray &html) : p(html.constData()), n(html.size()) {}

    std::optional<ShareButton> run();

private:
    qsizetype readTag(qsizetype at, Tag &tag) const;
    qsizetype skipText(const Name &element, qsizetype from) const;
    qsizetype rawTextEnd(qsizetype from, const char *element) const;
    qsizetype scriptEnd(qsizetype from) const;
    qsizetype commentEnd(qsizetype from) const;
    qsizetype pastNext(char c, qsizetype from) const;
    bool at(qsizetype i, const char *text) const;
    bool endTagAt(qsizetype i, const char *element) const;
    qsizetype lettersEnd(qsizetype from) const;
    bool lettersAre(qsizetype from, qsizetype to, const char *word) const;
    bool idIsButton(Span value) const;
    std::optional<ShareButton> decode(const Tag &tag) const;

    const char *p;
    qsizetype n;
};

// Positions past the end may be asked for: n - i is then smaller than the length, and the answer
// is false before a byte is read.
bool Scanner::at(qsizetype i, const char *text) const
{
    const qsizetype length = qsizetype(std::strlen(text));
    return i >= 0 && n - i >= length && std::memcmp(p + i, text, size_t(length)) == 0;
}

// Gives n both when c is the last byte and when it is missing: searching '<' from 0 yields 3 in
// "ab<" and in "abc". Callers that need the character itself step back one and look at that byte
// again.
qsizetype Scanner::pastNext(char c, qsizetype from) const
{
    if (from >= n)
        return n;
    const void *found = std::memchr(p + from, c, size_t(n - from));
    return found ? static_cast<const char *>(found) - p + 1 : n;
}

qsizetype Scanner::lettersEnd(qsizetype from) const
{
    while (from < n && isAlpha(p[from]))
        ++from;
    return from;
}

// Only the page's side is folded, so word must be given in lower case.
bool Scanner::lettersAre(qsizetype from, qsizetype to, const char *word) const
{
    if (to - from != qsizetype(std::strlen(word)))
        return false;
    for (qsizetype i = from; i < to; ++i)
        if (lower(p[i]) != word[i - from])
            return false;
    return true;
}

// "</name" followed by what ends a tag name: the end tag that closes raw text.
bool Scanner::endTagAt(qsizetype i, const char *element) const
{
    if (!at(i, "</"))
        return false;
    const qsizetype end = lettersEnd(i + 2);
    // The whole run of letters must equal the name: "</STYLE >" closes style, "</styles>" does
    // not, nor does "</style" cut off by the page's end.
    return end < n && (isSpace(p[end]) || p[end] == '/' || p[end] == '>') && lettersAre(i + 2, end, element);
}

// Reads a tag from its name on; gives the position after its '>', or -1 when the page ends
// inside it (such a tag is dropped).
qsizetype Scanner::readTag(qsizetype j, Tag &tag) const
{
    // A branch that changes the state without moving j has the same byte read again in the new
    // state. It goes to a state that consumes the byte or leaves the function, or passes it on to
    // one that does, so the loop cannot stall.
    enum { TagName, BeforeName, AttrName, AfterName, BeforeValue, Unquoted, AfterQuoted, SelfClosing } state = TagName;
    Name attr;
    int slot = -1; // which wanted attribute is being read; -1 for any other, or a repeated one
    qsizetype valueFrom = 0;
    // Runs when an attribute's name is complete. A repeated name finds its slot taken and leaves
    // slot at -1, so setValue drops the second value: id="a" id="b" keeps a.
    auto claim = [&](qsizetype position) {
        slot = -1;
        for (int w = 0; w < WantedCount; ++w)
            if (attr.is(kWantedNames[w]) && !tag.values[w].present()) {
                slot = w;
                tag.values[w] = {position, position}; // present, empty until a value comes
            }
    };
    auto setValue = [&](qsizetype from, qsizetype to) {
        if (slot >= 0)
            tag.values[slot] = {from, to};
    };
    while (j < n) {
        const char c = p[j];
        switch (state) {
        case TagName:
            if (isSpace(c))
                state = BeforeName;
            else if (c == '/')
                state = SelfClosing;
            else if (c == '>')
                return j + 1;
            else
                tag.name.add(c);
            ++j;
            break;
        case BeforeName:
            if (isSpace(c)) {
                ++j;
            } else if (c == '/' || c == '>') {
                state = AfterName;
            } else {
                attr = Name();
                if (c == '=') { // starts a name of its own
                    attr.add(c);
                    ++j;
                }
                state = AttrName;
            }
            break;
        case AttrName:
            if (isSpace(c) || c == '/' || c == '>' || c == '=') {
                claim(j);
                state = AfterName;
                if (c == '=') {
                    state = BeforeValue;
                    ++j;
                }
            } else {
                attr.add(c);
                ++j;
            }
            break;
        // White space may stand before the '=': in `href = "x"` slot still points at href when the
        // value comes.
        case AfterName:
            if (isSpace(c)) {
                ++j;
            } else if (c == '/') {
                state = SelfClosing;
                ++j;
            } else if (c == '=') {
                state = BeforeValue;
                ++j;
            } else if (c == '>') {
                return j + 1;
            } else {
                attr = Name();
                state = AttrName;
            }
            break;
        case BeforeValue:
            if (isSpace(c)) {
                ++j;
            } else if (c == '"' || c == '\'') {
                // Jumps to the matching quote, so a '>' inside the value does not end the tag.
                // Without a closing quote the value would run to the end of the page, and the tag
                // is dropped.
                const void *found = j + 1 < n ? std::memchr(p + j + 1, c, size_t(n - j - 1)) : nullptr;
                if (!found)
                    return -1;
                const qsizetype close = static_cast<const char *>(found) - p;
                setValue(j + 1, close);
                j = close + 1;
                state = AfterQuoted;
            } else if (c == '>') {
                // For `<a href=>` the empty range set by claim stays: present, without a value.
                return j + 1;
            } else {
                valueFrom = j;
                state = Unquoted;
            }
            break;
        case Unquoted:
            // A '/' does not end an unquoted value: `href=/a/b>` gives "/a/b".
            if (isSpace(c) || c == '>') {
                setValue(valueFrom, j);
                if (c == '>')
                    return j + 1;
                state = BeforeName;
            }
            ++j;
            break;
        case AfterQuoted:
            if (isSpace(c)) {
                state = BeforeName;
                ++j;
            } else if (c == '/') {
                state = SelfClosing;
                ++j;
            } else if (c == '>') {
                return j + 1;
            } else {
                // Attributes may follow a closing quote without a space, as in `id="a"href="b"`;
                // this byte starts the next name.
                state = BeforeName;
            }
            break;
        case SelfClosing:
            if (c == '>')
                return j + 1;
            // A '/' not followed by '>' only separates, so `<a/href=x>` still has its href.
            state = BeforeName;
            break;
        }
    }
    return -1;
}

// Where markup starts again after the start tag of `element`.
qsizetype Scanner::skipText(const Name &element, qsizetype from) const
{
    if (element.is("script"))
        return scriptEnd(from);
    // Nothing closes plaintext, so the rest of the page is text.
    if (element.is("plaintext"))
        return n;
    // The contents of these are text up to their own end tag. noscript is not in the list, so its
    // contents are scanned as markup.
    for (const char *raw : {"style", "xmp", "iframe", "noembed", "noframes", "title", "textarea"})
        if (element.is(raw))
            return rawTextEnd(from, raw);
    return from;
}

// The start of the end tag that closes raw text (or the page's end): nothing before it is markup.
qsizetype Scanner::rawTextEnd(qsizetype from, const char *element) const
{
    for (qsizetype j = from; j < n; ++j) {
        j = pastNext('<', j) - 1;
        if (j >= n || p[j] != '<')
            return n;
        // Gives the position of the '<' itself, so run() reads the end tag like any other. In
        // "a<b</title>" the '<' at 1 is passed over and 3 is returned.
        if (endTagAt(j, element))
            return j;
    }
    return n;
}

// A script's text runs to "</script", except where "<!--" and a nested "<script" hide it.
qsizetype Scanner::scriptEnd(qsizetype j) const
{
    // The Escaped states are inside "<!--", the Double ones also inside a nested "<script"; the
    // Dash suffixes count the dashes just read. In `<!--<script></script>--></script>` the first
    // end tag only leads from Double back to Escaped, "-->" returns to Data, and the last one ends
    // the script.
    enum { Data, Escaped, EscapedDash, EscapedDashDash, Double, DoubleDash, DoubleDashDash } state = Data;
    while (j < n) {
        const char c = p[j];
        if (state == Data) {
            j = pastNext('<', j) - 1;
            if (j >= n || p[j] != '<')
                return n;
            if (endTagAt(j, "script"))
                return j;
            if (at(j + 1, "!--")) {
                // The two dashes of "<!--" already count towards "-->", so "<!-->" returns to Data
                // at its '>'.
                state = EscapedDashDash;
                j += 4;
            } else {
                ++j;
            }
            continue;
        }
        const bool escaped = state == Escaped || state == EscapedDash || state == EscapedDashDash;
        if (c == '<') {
            if (escaped) {
                if (endTagAt(j, "script"))
                    return j;
                const qsizetype end = lettersEnd(j + 1);
                // Only a complete "<script" followed by a delimiter nests; "<scripts>" leaves the
                // state at Escaped.
                if (end > j + 1 && end < n && (isSpace(p[end]) || p[end] == '/' || p[end] == '>')
                    && lettersAre(j + 1, end, "script")) {
                    state = Double;
                    j = end + 1;
                } else {
                    state = Escaped;
                    j = std::max(end, j + 1);
                }
            } else if (j + 1 < n && p[j + 1] == '/') {
                // Here "</script" closes the nested level, not the element, so scanning goes on
                // instead of returning.
                const qsizetype end = lettersEnd(j + 2);
                if (end < n && (isSpace(p[end]) || p[end] == '/' || p[end] == '>')
                    && lettersAre(j + 2, end, "script")) {
                    state = Escaped;
                    j = end + 1;
                } else {
                    state = Double;
                    j = end;
                }
            } else {
                state = Double;
                ++j;
            }
            continue;
        }
        if (c == '-') {
            switch (state) {
            case Escaped:
                state = EscapedDash;
                break;
            case EscapedDash:
                state = EscapedDashDash;
                break;
            case Double:
                state = DoubleDash;
                break;
            case DoubleDash:
                state = DoubleDashDash;
                break;
            default:
                break; // a third dash keeps the state
            }
        } else if (c == '>' && (state == EscapedDashDash || state == DoubleDashDash)) {
            // "-->" leaves both levels at once: even after a nested "<script" that was not closed,
            // the next "</script>" ends the element.
            state = Data;
        } else {
            // Any other character breaks the run of dashes, so "--a>" does not count as "-->".
            state = escaped ? Escaped : Double;
        }
        ++j;
    }
    return n;
}

// The position after a comment whose "<!--" ends just before `from`.
qsizetype Scanner::commentEnd(qsizetype from) const
{
    // "<!-->" and "<!--->" are complete comments in HTML; without these two checks the search
    // below would run on to a later "-->".
    if (at(from, ">"))
        return from + 1;
    if (at(from, "->"))
        return from + 2;
    // Moves on one dash at a time, so in "a--->" the try at 1 fails, the one at 2 matches and 5 is
    // returned. A comment that is not closed takes the rest of the page.
    for (qsizetype j = from; j < n; ++j) {
        j = pastNext('-', j) - 1;
        if (j >= n || p[j] != '-')
            return n;
        if (at(j, "-->"))
            return j + 3;
        if (at(j, "--!>"))
            return j + 4;
    }
    return n;
}

// The id's value, its character references decoded, is "downloadButton". A named reference
// never gives a letter of it, so only numeric ones are decoded here.
bool Scanner::idIsButton(Span value) const
{
    // Compares character by character without building a string. "download&#66;utton" matches,
    // since 66 is 'B', and so does the hexadecimal "&#x42;".
    static const char kId[] = "downloadButton";
    int matched = 0;
    for (qsizetype i = value.from; i < value.to; ++i) {
        char32_t c = uchar(p[i]);
        if (c == '&') {
            if (i + 1 >= value.to || p[i + 1] != '#')
                return false;
            qsizetype j = i + 2;
            const bool hex = j < value.to && (p[j] == 'x' || p[j] == 'X');
            if (hex)
                ++j;
            const qsizetype digitsFrom = j;
            char32_t number = 0;
            for (; j < value.to; ++j) {
                const char d = p[j];
                int digit = -1;
                if (d >= '0' && d <= '9')
                    digit = d - '0';
                else if (hex && lower(d) >= 'a' && lower(d) <= 'f')
                    digit = lower(d) - 'a' + 10;
                if (digit < 0)
                    break;
                // The cap lies just above the last Unicode code point. It stops long digit runs
                // from overflowing 32 bits and wrapping round to a letter, and it equals no
                // character of kId.
                number = std::min<char32_t>(number * (hex ? 16 : 10) + char32_t(digit), 0x110000);
            }
            if (j == digitsFrom)
                return false; // no reference: a literal '&'
            // The semicolon is optional: "download&#66utton" matches as well.
            if (j < value.to && p[j] == ';')
                ++j;
            c = number;
            // Stays on the reference's last byte because the loop's own ++i moves past it.
            i = j - 1;
        }
        // sizeof counts the final NUL, hence 15 - 1 = 14 letters. Testing matched first stops a
        // longer value such as "downloadButtons" before kId is read past its letters.
        if (matched == int(sizeof kId) - 1 || c != char32_t(uchar(kId[matched])))
            return false;
        ++matched;
    }
    return matched == int(sizeof kId) - 1;
}

// The button's two values, decoded by the HTML parser from a tag that holds only them.
std::optional<ShareButton> Scanner::decode(const Tag &tag) const
{
    QByteArray markup = "<a";
    for (int w : {Scrambled, Href}) {
        const Span v = tag.values[w];
        if (!v.present())
            continue;
        markup += ' ';
        markup += kWantedNames[w];
        markup += "=\"";
        // The value may have stood in single quotes or none and hold a '"', which would end it
        // early here: `a"b` becomes `a&quot;b`. Other references are left for gumbo to decode.
        markup += QByteArray(p + v.from, v.to - v.from).replace('"', "&quot;");
        markup += '"';
    }
    markup += '>';
    std::unique_ptr<GumboOutput, void (*)(GumboOutput *)> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, markup.constData(), size_t(markup.size())),
        [](GumboOutput *o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
    if (!output)
        return std::nullopt;
    // html > body > a
    const GumboNode *element = output->root;
    // gumbo adds html, head and body around the lone tag, so the walk picks children by tag
    // instead of taking the first, which is the head.
    for (GumboTag step : {GUMBO_TAG_BODY, GUMBO_TAG_A}) {
        const GumboNode *next = nullptr;
        const GumboVector &children = element->v.element.children;
        for (unsigned i = 0; i < children.length && !next; ++i) {
            const auto *child = static_cast<const GumboNode *>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == step)
                next = child;
        }
        if (!next)
            return std::nullopt;
        element = next;
    }
    // The values are copied because the attribute strings belong to the tree, which is freed on
    // return. A missing attribute leaves its member unset, which linkFromPage tells apart from an
    // empty href.
    ShareButton button;
    if (const GumboAttribute *a = gumbo_get_attribute(&element->v.element.attributes, "data-scrambled-url"))
        button.scrambledUrl = QByteArray(a->value);
    if (const GumboAttribute *a = gumbo_get_attribute(&element->v.element.attributes, "href"))
        button.href = QByteArray(a->value);
    return button;
}

std::optional<ShareButton> Scanner::run()
{
    qsizetype i = 0;
    while (i < n) {
        i = pastNext('<', i) - 1;
        // Ends the scan when no '<' is left, as i is then the last byte, and also when a '<' is
        // that last byte. After this p[i + 1] can be read.
        if (i + 1 >= n)
            break;
        const char c = p[i + 1];
        if (isAlpha(c)) {
            Tag tag;
            i = readTag(i + 1, tag);
            if (i < 0)
                break;
            // The first tag with the id decides, even if it carries neither link attribute; later
            // ones are not looked at.
            if (tag.values[Id].present() && idIsButton(tag.values[Id]))
                return decode(tag);
            i = skipText(tag.name, i);
        } else if (c == '/') {
            if (i + 2 >= n)
                break;
            // End tags go through readTag too, since a quoted '>' in one does not end it. What was
            // read is dropped, so an id on an end tag does not count.
            if (isAlpha(p[i + 2])) {
                Tag ignored;
                i = readTag(i + 2, ignored);
                if (i < 0)
                    break;
            } else {
                // "</>" is passed over as three bytes; "</" before any other non-letter runs to
                // the next '>', as a malformed comment does in HTML.
                i = p[i + 2] == '>' ? i + 3 : pastNext('>', i + 2);
            }
        } else if (c == '!') {
            // i + 4 is just past "<!--", where commentEnd expects to start. Other declarations,
            // such as a doctype, end at the next '>'.
            i = at(i + 2, "--") ? commentEnd(i + 4) : pastNext('>', i + 2);
        } else if (c == '?') {
            i = pastNext('>', i + 1);
        } else {
            ++i; // a '<' of text
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<ShareButton> findShareButton(const QByteArray &utf8Html)
{
    // The scanner borrows the page for this call alone; the result holds copies and may outlive
    // it.
    return Scanner(utf8Html).run();
}
