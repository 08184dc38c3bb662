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
    };
    // Whether text from pos on fits the template from literals[index] on.
    static bool matches(const Template& t, std::string_view text, std::size_t index,
                        std::size_t pos);

    std::vector<Template> templates_;
    std::vector<std::string> encryption_prefixes_;
    std::bitset<65536> encryption_starts_;  // first two bytes of the prefixes
    std::size_t longest_prefix_ = 0;
    PhraseSet deleted_;
};

}  // namespace pv::engine::android
