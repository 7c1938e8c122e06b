/*
 * Hands the build's fixed site texts to the rest of the program; each macro given by the build
 * wins over its fallback here.
 */
#include "app/UpdateCheck.h"

// The values come from the build (CMake cache values of the same names).
#ifndef ORVEX_SITE_NAME
 #define ORVEX_SITE_NAME "tarrow.audio"
#endif
#ifndef ORVEX_UPDATE_HOSTS
 #define ORVEX_UPDATE_HOSTS ""
#endif
#ifndef ORVEX_DOWNLOAD_PAGE_HOST
 #define ORVEX_DOWNLOAD_PAGE_HOST ORVEX_SITE_NAME
#endif
#ifndef ORVEX_SUPPORT_ADDRESS
 #define ORVEX_SUPPORT_ADDRESS "support@tarrow.audio"
#endif

namespace SiteConfig
{
    juce::String siteName() { return ORVEX_SITE_NAME; }

    juce::StringArray updateHosts()
    {
        // The hosts arrive as one comma-separated text; "a, ,b" gives two entries, since the blank
        // one is dropped.
        auto hosts = juce::StringArray::fromTokens (ORVEX_UPDATE_HOSTS, ",", "");
        hosts.trim();
        hosts.removeEmptyStrings();
        return hosts;
    }

    juce::String supportAddress() { return ORVEX_SUPPORT_ADDRESS; }

    juce::String downloadPageAddress() { return "https://" + juce::String (ORVEX_DOWNLOAD_PAGE_HOST) + "/software/orvex#download"; }
}
