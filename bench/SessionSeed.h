#pragma once

#include "base/BackgroundWork.h"
#include "base/DataFolders.h"
#include "base/SettingsStore.h"
#include "base/TextNumbers.h"
#include "base/SessionKeys.h"

// Stores "session.json" in the current data folder with the first count
// number and flag keys of the settings table at their absent values; returns
// how many keys it stored.
inline int storeAbsentSessionKeys (int count)
{
    auto* o = new juce::DynamicObject();
    const juce::var session (o);
    for (const auto& key : SessionKeys::table())
    {
        if (o->getProperties().size() >= count)
            break;
        if (key.type == SessionKeys::Type::boolean)
            o->setProperty (key.name, key.absent != 0.0);
        else if (key.type == SessionKeys::Type::integer || key.type == SessionKeys::Type::number
                 || key.type == SessionKeys::Type::level)
            o->setProperty (key.name, key.absent);
    }
    SettingsStore::saveSession (session);
    return o->getProperties().size();
}
