// The schemas a tool declares and the readers it uses on its arguments: what
// the schemas build is what the server's argument check holds calls to, and
// the readers give their fallbacks for anything of another kind.

#include "ai/McpServer.h"
#include "ai/McpToolArgs.h"

#include <gtest/gtest.h>
#include <limits>

// One schema object serves both halves: its text is compared exactly, so the order of properties
// counts, and then sample calls are checked against it.
TEST (McpToolArgs, SchemasKeepTheirOrderAndTheServerHoldsCallsToThem)
{
    using namespace McpToolArgs;
    const auto schema = objectSchema ({ { "mode", propertySchema ("string", "Which one.", { "a", "b" }) },
                                        { "count", wholeNumberSchema ("How many.", 1) },
                                        { "on", propertySchema ("boolean", "On.") } },
                                      { "mode" });
    EXPECT_EQ (juce::JSON::toString (schema, true),
               R"({"type": "object", "properties": {"mode": {"type": "string", "description": "Which one.", "enum": ["a", "b"]}, )"
               R"("count": {"type": "integer", "description": "How many.", "minimum": 1}, )"
               R"("on": {"type": "boolean", "description": "On."}}, "required": ["mode"]})");
    // With no required names given, the "required" key is left out instead of being written as an
    // empty list.
    EXPECT_EQ (juce::JSON::toString (objectSchema ({}), true), R"({"type": "object", "properties": {}})");

    // An empty problem means that the call is accepted. Only "mode" is required, so the second
    // case passes without the other two.
    struct Case { const char* arguments; const char* problem; } cases[] = {
        { R"({"mode": "a", "count": 3, "on": true})", "" },
        { R"({"mode": "b"})", "" },
        { R"({})", "Invalid arguments: \"mode\" is missing." },
        { R"({"mode": "c"})", "Invalid arguments: \"mode\" must be one of a, b." },
        { R"({"mode": "a", "count": 0})", "Invalid arguments: \"count\" must be at least 1." },
        { R"({"mode": "a", "count": 1.5})", "Invalid arguments: \"count\" must be a whole number." },
        { R"({"mode": "a", "on": 1})", "Invalid arguments: \"on\" must be true or false." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments);
        EXPECT_EQ (McpServer::checkArguments (schema, juce::JSON::parse (c.arguments)), c.problem);
    }
}

TEST (McpToolArgs, ReadersCutNumbersAndFallBackOnOtherKinds)
{
    using namespace McpToolArgs;
    // Widening before adding keeps the sum from overflowing int: 2147483647 + 5 is 2147483652,
    // which must be cut back to the largest int.
    const auto huge = (juce::int64) std::numeric_limits<int>::max() + 5;
    // No cut number here comes out as -1, so -1 shows that the fallback was used. Fractions are
    // cut towards zero, so -2.9 gives -2 and not -3; 1e12 is held to the limit, while infinity
    // falls back.
    struct Case { juce::var value; int number; } numbers[] = {
        { 7, 7 },
        { huge, std::numeric_limits<int>::max() },
        { -huge, std::numeric_limits<int>::min() },
        { 2.9, 2 },
        { -2.9, -2 },
        { 1e12, std::numeric_limits<int>::max() },
        { std::numeric_limits<double>::quiet_NaN(), -1 },
        { std::numeric_limits<double>::infinity(), -1 },
        { "5", -1 },
        { true, -1 },
        { juce::var(), -1 },
    };
    for (const auto& c : numbers)
    {
        SCOPED_TRACE (c.value.toString());
        EXPECT_EQ (wholeNumber (c.value, -1), c.number);
    }

    // The fallback 9 differs from the stored 4.5, so a result of 4 proves that the argument was
    // read.
    const auto arguments = juce::JSON::parse (R"({"n": 4.5, "t": "hi", "b": 0, "c": true, "s": "yes", "m": 3})");
    EXPECT_EQ (intArgument (arguments, "n", 9), 4);
    EXPECT_EQ (intArgument (arguments, "missing", 9), 9);
    EXPECT_EQ (intArgument (arguments, "t", 9), 9);
    // The fallback is the opposite of the expected result here and in the next two checks, so
    // numbers are shown to count as booleans: 0 is false and 3 is true.
    EXPECT_FALSE (boolArgument (arguments, "b", true));
    EXPECT_TRUE (boolArgument (arguments, "c", false));
    EXPECT_TRUE (boolArgument (arguments, "m", false));
    EXPECT_TRUE (boolArgument (arguments, "s", true));
    EXPECT_FALSE (boolArgument (arguments, "missing", false));
    EXPECT_EQ (textArgument (arguments, "t"), "hi");
    // A number is not turned into text: "n" gives an empty text, not "4.5", just as a missing
    // argument does.
    EXPECT_EQ (textArgument (arguments, "n"), "");
    EXPECT_EQ (textArgument (arguments, "missing"), "");
}
