// The page browser's address rules (what the address bar opens, what counts
// as the program's own page) and the browser profile's lock file.

#include "browser/PageBrowser.h"
#include "base/ProcessExists.h"
#include "browser/ChromiumBridge.h"

#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

namespace MainHelpers
{
    bool isInternalPageUrl (const juce::String& address)
    {
        const juce::String shell (shellAddress);
        // The shell address without its final slash must match as a whole. As a prefix it would
        // also accept a longer host that merely begins with the same letters.
        return address.startsWithIgnoreCase ("about:") || address.startsWithIgnoreCase ("data:text/html")
               || address.startsWithIgnoreCase (shell) || address.equalsIgnoreCase (shell.trimCharactersAtEnd ("/"));
    }

    juce::String normaliseAddress (const juce::String& input)
    {
        const auto text = input.trim();
        if (text.isEmpty() || text.contains ("://") || text.startsWithIgnoreCase ("about:"))
            return text;
        // A dot or "localhost" makes a host only when there is no space: "example.com/a" is
        // opened, while "3.5 inches" and "red cars" are searched for.
        const bool looksLikeHost = text.contains (".") || text.startsWithIgnoreCase ("localhost");
        if (! text.containsChar (' ') && looksLikeHost)
            return "https://" + text;

        // Built in one growing byte string: a long text stays linear.
        static constexpr char hexDigits[] = "0123456789ABCDEF";
        std::string query = "https://www.google.com/search?q=";
        const char* bytes = text.toRawUTF8();
        // Each byte becomes at most three characters, so this reserve covers the longest result
        // and the loop never has to grow the string.
        query.reserve (query.size() + std::strlen (bytes) * 3);
        for (; *bytes != 0; ++bytes)
        {
            const auto c = (unsigned char) *bytes;
            // The test against 0x80 keeps the bytes of characters outside ASCII out of the plain
            // branch, whatever the letter test says of them. They are escaped byte by byte: "é"
            // becomes "%C3%A9".
            if ((juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
                || c == '_' || c == '-' || c == '.' || c == '~' || c == '(' || c == ')')
            {
                query += (char) c;
            }
            else
            {
                query += '%';
                // High half first: a space, 0x20, gives digits 2 and 0, so "%20".
                query += hexDigits[c >> 4];
                query += hexDigits[c & 15];
            }
        }
        return juce::String (query);
    }

    bool isSearchText (const juce::String& text)
    {
        const auto trimmed = text.trim();
        const auto address = normaliseAddress (trimmed);
        return address.isNotEmpty() && address != trimmed && address != "https://" + trimmed;
    }

    bool isBrowserErrorPage (const juce::String& address)
    {
        // Chromium shows a failed load under this scheme. addressRefusal turns the same scheme
        // away when it is typed.
        return address.trim().startsWithIgnoreCase ("chrome-error:");
    }

    juce::String addressRefusal (const juce::String& text)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty())
            return {};
        // A scheme written without "//" ("javascript:", "data:") would
        // otherwise be searched for or taken as a host.
        const auto scheme = trimmed.upToFirstOccurrenceOf (":", false, false).toLowerCase();
        // The text before the first colon may also be a host: "localhost:8080" passes this test
        // with the scheme "localhost". That is why a scheme must also be in the list below before
        // it is refused.
        const bool namesScheme = trimmed.containsChar (':') && scheme.isNotEmpty()
                                 && scheme.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789+-.")
                                 && juce::CharacterFunctions::isLetter (scheme[0]);
        static const juce::StringArray refused { "javascript", "data", "file", "filesystem", "blob", "view-source",
                                                 "chrome", "chrome-error", "chrome-untrusted", "chrome-extension",
                                                 "chrome-search", "devtools" };
        const auto address = normaliseAddress (trimmed);
        const bool web = address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://")
                         || address.startsWithIgnoreCase ("about:");
        if ((namesScheme && refused.contains (scheme)) || ! web)
            return "Only web pages (http or https) can be opened.";
        if (const auto problem = webAddressProblem (address); problem.isNotEmpty())
            return "That address cannot be opened: " + problem + ".";
        return {};
    }

    juce::String webAddressProblem (const juce::String& address)
    {
        // Other schemes are not judged here, so an empty answer means either no problem or no web
        // address. The texts returned are phrases that addressRefusal puts into its sentence.
        if (! address.startsWithIgnoreCase ("http://") && ! address.startsWithIgnoreCase ("https://"))
            return {};
        // The authority: after the scheme and its slashes (a web address
        // skips any number of them), up to the path, query or fragment.
        auto rest = address.fromFirstOccurrenceOf (":", false, false);
        while (rest.startsWithChar ('/') || rest.startsWithChar ('\\'))
            rest = rest.substring (1);
        // Backslashes count as slashes, as browsers treat them in web addresses, so the host found
        // here ends where the browser ends it.
        const int end = rest.indexOfAnyOf ("/\\?#");
        auto authority = end >= 0 ? rest.substring (0, end) : rest;
        if (authority.containsChar ('@'))
            authority = authority.fromLastOccurrenceOf ("@", false, false);

        juce::String host, port;
        bool hasPort = false;
        if (authority.startsWithChar ('['))
        {
            const int close = authority.indexOfChar (']');
            if (close < 0)
                return "the \"[\" of its host " + authority + " is never closed";
            // The host keeps its brackets for the messages; inet_pton gets it without them.
            // "[::1]:80" gives host "[::1]" and port "80".
            host = authority.substring (0, close + 1);
            const auto after = authority.substring (close + 1);
            if (after.isNotEmpty() && ! after.startsWithChar (':'))
                return "its host " + host + " is followed by " + after;
            hasPort = after.isNotEmpty();
            port = after.substring (1);
            in6_addr parsed {};
            if (::inet_pton (AF_INET6, host.substring (1, host.length() - 1).toRawUTF8(), &parsed) != 1)
                return "its host " + host + " is not an IPv6 address";
        }
        else
        {
            hasPort = authority.containsChar (':');
            host = hasPort ? authority.upToLastOccurrenceOf (":", false, false) : authority;
            port = hasPort ? authority.fromLastOccurrenceOf (":", false, false) : juce::String();
            // Reached for an address with nothing after its slashes and for one with just a port,
            // such as ":80".
            if (host.isEmpty())
                return "it names no host";
            for (const auto c : host)
                if (c <= ' ' || c == 0x7f || juce::String ("<>^|[]\"`{}").containsChar (c))
                    return "its host " + host + " holds \"" + juce::String::charToString (c) + "\"";
        }
        // An empty port is the scheme's own.
        if (hasPort && port.isNotEmpty() && (! port.containsOnly ("0123456789") || port.length() > 5 || port.getIntValue() > 65535))
            return "its port " + port + " is not a number from 0 to 65535";
        return {};
    }

    namespace
    {
        bool writeOwner (const juce::File& lockFile)
        {
            // O_EXCL makes the call fail when the file exists, so of two processes creating it at
            // the same moment only one succeeds.
            const int fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            const auto text = std::to_string ((long long) ::getpid());
            // A short write returns false but leaves the file in place; claimProfileLock then
            // finds no valid owner in it and deletes it.
            const bool ok = ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
            ::close (fd);
            return ok;
        }

        long long readOwner (const juce::File& lockFile)
        {
            const auto text = lockFile.loadFileAsString().trim();
            // A missing, empty or damaged file gives 0, which claimProfileLock takes as no owner,
            // since real process ids are above zero.
            if (text.isEmpty() || ! text.containsOnly ("0123456789"))
                return 0;
            return text.getLargeIntValue();
        }
    }

    bool claimProfileLock (const juce::File& lockFile)
    {
        if (writeOwner (lockFile))
            return true;
        const auto self = (long long) ::getpid();
        const auto owner = readOwner (lockFile);
        // Only another process that is still running keeps the lock. A file with this process's
        // own id is left from an earlier claim or an earlier process with the same number, so it
        // is replaced like a stale one.
        if (owner > 0 && owner != self && processExists (owner))
            return false;
        lockFile.deleteFile();
        if (writeOwner (lockFile))
            return true;
        const auto again = readOwner (lockFile);
        // The second attempt can fail because another process claimed the lock in between. Its
        // file stays if that process is running; a file with no valid owner is removed so that it
        // does not hinder the next claim.
        if (again < 1 || again == self || ! processExists (again))
            lockFile.deleteFile();
        return false;
    }
}

