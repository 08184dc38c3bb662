// The texts WhatsApp itself writes into a chat export, from
// data/whatsapp_notices.tsv: notices (the encryption notice, a changed
// security code, group events and the like) and the text that stands for a
// deleted message, in every language of the table.
//
// A text is compared without direction marks, with quotes of every kind
// alike, spaces of every kind plain, Latin letters in any case and a final
// full stop ignored; "{}" in a template stands for any name or subject, a
// final "…" for whatever follows.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "android/phrase_set.h"

namespace pv::engine::android {

enum class NoticeKind {
    notice,       // about the chat: encryption, security code, a number changed
    group_event,  // only a group has it: created, added, left, subject changed
};

class WhatsAppNotices {
  public:
    static const WhatsAppNotices& instance();

    // The kind of notice the whole text is, nothing when it is none.
    std::optional<NoticeKind> match(std::string_view text) const;

    // True when the text begins with an end-to-end encryption notice (some
    // exports put it after the chat's name, like a message).
    bool is_encryption_notice(std::string_view text) const;

    // True when the whole text is one of the notices (not a group event) that
    // the table writes in full, long enough that nobody types it by chance:
    // older iPhone exports put these after the chat's name with no mark, so
    // only the whole wording tells them from that person's message.
    bool is_whole_notice(std::string_view text) const;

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
        NoticeKind kind = NoticeKind::notice;
        std::size_t literal_bytes = 0;
    };
    // Whether text from pos on fits the template from literals[index] on.
    static bool matches(const Template& t, std::string_view text, std::size_t index,
                        std::size_t pos);

    // Takes the template as a whole notice when it is one: indexed by its
    // first or last two bytes (a template open at both ends, or whose ends
    // would fold, is none).
    void index_whole_notice(std::size_t index);

    std::vector<Template> templates_;
    std::vector<std::string> encryption_prefixes_;
    std::bitset<65536> encryption_starts_;  // first two bytes of the prefixes
    std::size_t longest_prefix_ = 0;
    // Whole notices: templates_ indexes; most texts are passed over on their
    // length and their first or last two bytes before anything is folded.
    std::vector<std::size_t> whole_notices_;
    std::bitset<65536> whole_starts_;  // first two bytes, when a literal leads
    std::bitset<65536> whole_ends_;    // last two bytes, when a literal closes
    std::size_t shortest_whole_ = 0;   // bytes of the shortest, as folded
    PhraseSet deleted_;
};

}  // namespace pv::engine::android
