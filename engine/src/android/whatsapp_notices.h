// The texts WhatsApp itself writes into a chat export, from
// data/whatsapp_notices.tsv: notices (the encryption notice, a changed
// security code, group and community events, pins, settings, calls and the
// like) and the text that stands for a deleted message, in every language of
// the table.
//
// A text is compared without direction marks, with quotes of every kind
// alike, spaces of every kind plain, Latin letters in any case and a final
// full stop ignored; "{}" in a template stands for any name or subject, a
// final "…" for whatever follows. A closed wording may be followed by the
// sentences WhatsApp adds after a notice ("Tap to learn more.", the table's
// "tail" column), in any number up to two.
//
// The wordings are indexed once: a text is looked up through the first
// literal words of each wording, found in one pass over the text, so a
// look-up costs about the same however many wordings and languages the table
// holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "android/phrase_set.h"
#include "android/phrase_trie.h"

namespace pv::engine::android {

enum class NoticeKind {
    notice,       // about the chat: encryption, security code, a number changed
    group_event,  // only a group has it: created, added, left, subject changed
};

struct NoticeMatch {
    NoticeKind kind = NoticeKind::notice;
    // The words tell it from a person's message without WhatsApp's mark:
    // the opening of an encryption notice, or a whole wording long enough
    // that nobody types it by chance (older iPhone exports put notices after
    // the chat's name with no mark).
    bool stands_alone = false;
};

class WhatsAppNotices {
  public:
    static const WhatsAppNotices& instance();

    // The notice the whole text is, nothing when it is none; with
    // standing_alone only one that stands alone.
    std::optional<NoticeMatch> find(std::string_view text, bool standing_alone = false) const;

    // The same for the rest of a header line that holds ": " at colon:
    // only a notice whose first name or subject ends at or before the colon
    // counts ("Ann changed the subject to "Trip: May"" is one; "Dan: Ann
    // left" is Dan's message, though "{} left" would take it whole).
    std::optional<NoticeMatch> find_in_line(std::string_view rest, std::size_t colon) const;

    // The kind of notice the whole text is, nothing when it is none.
    std::optional<NoticeKind> match(std::string_view text) const {
        const auto found = find(text);
        return found ? std::optional<NoticeKind>(found->kind) : std::nullopt;
    }

    // True when the whole text stands for a deleted message ("This message
    // was deleted", "You deleted this message").
    bool is_deleted_message(std::string_view text) const;

  private:
    WhatsAppNotices();
    struct Template {
        std::vector<std::string> literals;  // between the placeholders
        bool placeholder_first = false;
        bool placeholder_last = false;
        bool open_end = false;  // a final "…"
        bool stands_alone = false;
        NoticeKind kind = NoticeKind::notice;
        // The literal scanned for when neither end of the template is one:
        // its longest, the one least often found in a text that is no
        // notice.
        std::size_t longest = 0;
    };
    struct Found {
        std::uint32_t index = UINT32_MAX;  // the first matching template in table order
        bool stands_alone = false;
    };
    // Templates by one literal of each, the anchor: a look-up reads the
    // text's front, its end and, only for templates that begin and end with
    // a placeholder, every place in it.
    struct Index {
        PhraseTrie leading;               // anchors that begin the text
        PhraseTrie trailing;              // anchors that end it, reversed
        PhraseTrie inner;                 // anchors after a placeholder
        std::size_t shortest = SIZE_MAX;  // literal bytes of the shortest template
        bool inner_non_ascii = true;      // every inner anchor holds a letter beyond ASCII
        // by_first: each template by its first literal (for a line's first
        // name, which must end by the colon); else by the literal at an end
        // of the template, or its longest.
        void add(const Template& t, std::uint32_t index, bool by_first);
    };
    // Where the literals before literal `anchor` end, each taken at the
    // first place it fits (which leaves the most room for the rest), npos
    // when they do not fit or a name that comes first ends after name_end.
    static std::size_t before_anchor(const Template& t, std::size_t anchor, std::string_view text,
                                     std::size_t name_end);
    // Whether text from end (where literal `anchor` ends) on fits the
    // literals after it.
    static bool after_anchor(const Template& t, std::size_t anchor, std::string_view text,
                             std::size_t end);
    // Every template of the index the folded text is; first names end by
    // name_end (the text's end for none).
    void scan(const Index& index, std::string_view folded, std::size_t name_end,
              Found& found) const;
    // scan() of the text and of the text without the sentences WhatsApp
    // adds after a notice.
    void scan_with_tails(const Index& index, std::string_view folded, std::size_t name_end,
                         Found& found, int tails_left) const;
    std::optional<NoticeMatch> result(const Found& found) const;
    // False where the text's ends, read without folding it, rule out every
    // template of the index.
    bool may_hold(const Index& index, std::string_view text) const;

    std::vector<Template> templates_;
    Index all_;
    Index alone_;       // the templates that stand alone
    Index first_;       // every template by its first literal
    PhraseTrie tails_;  // the sentences WhatsApp adds, reversed
    PhraseSet deleted_;
};

}  // namespace pv::engine::android
