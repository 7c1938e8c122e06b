#include "ui/Theme.h"

MainComponent::Theme::Theme() = default;
