#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <map>
#include <variant>

// The options and evaluation result of the page browser, with the members
// of the browser component's own types in newer JUCE versions.

// The outcome of one script run in the page: a value or an error.
class EvaluationResult
{
public:
    struct Error
    {
        enum class Type
        {
            unknown,              // 0: the page went away or changed before an answer
            unsupportedReturnType // 1: the script failed
        };
        Type type = Type::unknown;
        juce::String message;
    };

    EvaluationResult() = default;
    explicit EvaluationResult (const juce::var& v) : value (v) {}
    explicit EvaluationResult (const Error& e) : value (e) {}

    const juce::var* getResult() const { return std::get_if<juce::var> (&value); }
    const Error* getError() const { return std::get_if<Error> (&value); }

private:
    std::variant<juce::var, Error> value;
};

using EvaluationCallback = std::function<void (EvaluationResult)>;

class WebBrowserOptions
{
public:
    using NativeFunctionCompletion = std::function<void (juce::var)>;
    using NativeFunctionArgs = juce::Array<juce::var>;
    using NativeFunction = std::function<void (const NativeFunctionArgs&, NativeFunctionCompletion)>;

    // A function the page's injected scripts may call by name.
    WebBrowserOptions withNativeFunction (const juce::Identifier& name, NativeFunction fn) const
    {
        auto copy = *this;
        copy.nativeFunctions[name.toString()] = std::move (fn);
        return copy;
    }

    // A script run at the start of every document of every frame.
    WebBrowserOptions withUserScript (juce::StringRef script) const
    {
        auto copy = *this;
        copy.userScripts.add (script);
        return copy;
    }

    const std::map<juce::String, NativeFunction>& getNativeFunctions() const { return nativeFunctions; }
    const juce::StringArray& getUserScripts() const { return userScripts; }

private:
    std::map<juce::String, NativeFunction> nativeFunctions;
    juce::StringArray userScripts;
};
