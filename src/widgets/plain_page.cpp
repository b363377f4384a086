/*
 * Closes the page through its navigator; without one, nothing happens.
 */
#include "widgets/plain_page.h"

#include "toolkit/navigator.h"

void PlainPageState::close()
{
    if (auto *nav = Navigator::of(this))
        nav->pop();
}
