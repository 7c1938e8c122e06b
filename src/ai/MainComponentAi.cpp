/*
 * Ties the MCP server to the session settings that hold its port, its key and whether it should
 * run. Starting, restarting and stopping all go through setAiControl(), which records whether the
 * server came up; restoreAiControl() reads that record to switch it on again.
 */
#include "app/MainComponent.h"
#include "app/MainHelpers.h"
#include "app/OrvexApplication.h"

int MainComponent::mcpPortSetting()
{
    const int port = MainHelpers::sessionString ("mcpPort").getIntValue();
    // Missing text reads as 0 and falls back to 47110, as 80 or 70000 would.
    return port >= 1024 && port <= 65535 ? port : 47110;
}

juce::String MainComponent::getMcpKey()
{
    auto key = MainHelpers::sessionString ("mcpKey");
    // McpServer::start() refuses keys under 16 characters, so a missing or shorter one is replaced
    // and stored.
    if (key.length() < 16)
    {
        key = McpServer::makeRandomId();
        MainHelpers::setSessionString ("mcpKey", key);
    }
    return key;
}

bool MainComponent::isAiControlOn() const
{
    return mcpServer != nullptr && mcpServer->isThreadRunning();
}

std::vector<McpServer::Tool> MainComponent::aiControlTools()
{
    // The program's tools join the list here.
    return {};
}

void MainComponent::setAiControl (bool on)
{
    if (mcpServer == nullptr)
        mcpServer = std::make_unique<McpServer>();

    aiControlError = {};
    // Stopped even when switching on, because setInfo() requires that the server thread is not
    // running.
    mcpServer->stop();

    if (on)
    {
        auto* app = juce::JUCEApplicationBase::getInstance();
        mcpServer->setInfo ("Orvex", versionLabel (app != nullptr ? app->getApplicationVersion() : juce::String()));
        mcpServer->setTools (aiControlTools());
        aiControlError = mcpServer->start (mcpPortSetting(), getMcpKey());
        MainHelpers::setSessionBool ("mcpOn", aiControlError.isEmpty());
    }
    else
    {
        MainHelpers::setSessionBool ("mcpOn", false);
    }

    if (aiControlError.isNotEmpty())
        setStatus ("AI control could not start: " + aiControlError);
    else
        setStatus (on ? "AI control is on: AI apps with the key can control Orvex." : "AI control is off.");
}

void MainComponent::restoreAiControl()
{
    if (MainHelpers::sessionBool ("mcpOn"))
        setAiControl (true);
}
