#include <array>

#include "android/sms_android_channel.h"
#include "android/whatsapp_android_channel.h"
#include "ios/sms_ios_reader.h"
#include "ios/whatsapp_ios_reader.h"
#include "pipeline/channel_reader.h"

namespace pv::engine {

namespace {

const std::array<ChannelRow, 4> kChannels{{
    {kChannelSmsIos, "channel_sms_ios", "SMS / iMessage", ios::read_sms_ios},
    {kChannelWhatsAppIos, "channel_whatsapp_ios", "WhatsApp", ios::read_whatsapp_ios},
    {kChannelSmsAndroid, "channel_sms_android", "Android SMS", android::read_sms_android_channel},
    {kChannelWhatsAppAndroid, "channel_whatsapp_android", "WhatsApp Android exports",
     android::read_whatsapp_android_channel},
}};

}  // namespace

const ChannelRow* find_channel(std::string_view channel) {
    for (const auto& row : kChannels) {
        if (row.channel == channel) return &row;
    }
    return nullptr;
}

}  // namespace pv::engine
