// Menus: loaded from the program's resources, changed, tracked as popups.
#include <windows.h>
#include <standin_resources.h>

#include "test_hooks.h"
#include "windowing.h"

#include <algorithm>
#include <deque>
#include <map>

namespace standin::user {
namespace {

// One entry of a menu. For a popup item, sub holds the submenu and id holds the same handle.
struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::wstring text;
    HMENU sub = NULL;
    HBITMAP bitmap = NULL;
};

// defaultItem counts positions, and -1 means there is no default.
struct Menu {
    std::vector<MenuItem> items;
    UINT defaultItem = static_cast<UINT>(-1); // position
};

// Menus are found only through this map. Every function below treats a handle missing from it as
// no menu.
std::map<HMENU, Menu>& Menus() {
    static auto* menus = new std::map<HMENU, Menu>;
    return *menus;
}

Menu* Find(HMENU h) {
    auto it = Menus().find(h);
    return it == Menus().end() ? nullptr : &it->second;
}

HMENU NewMenu() {
    HMENU h = static_cast<HMENU>(MakeGdiObject(GdiKind::Menu));
    Menus()[h] = Menu{};
    return h;
}

// Reads one level of a menu template; returns the index after it.
UINT ReadLevel(const RESOURCE_MENU& r, UINT i, HMENU into) {
    // A template is one flat list in which each popup's items follow it directly, and MF_END marks
    // the last item of a level. For File(popup), Open, Exit(end), Help(end), File recurses at
    // index 1, reads Open and Exit and gets 3 back; Help then ends the top level and 4 is
    // returned.
    while (i < r.itemCount) {
        const RESOURCE_MENU_ITEM& src = r.items[i++];
        MenuItem item;
        // MF_END only shapes the template, so it is not kept in the item's flags.
        item.flags = src.flags & ~static_cast<UINT>(MF_END);
        item.id = src.id;
        item.text = src.text ? src.text : L"";
        if (src.flags & MF_POPUP) {
            item.sub = NewMenu();
            // The nested read must come before the push_back so that the index moves past the
            // submenu's items.
            i = ReadLevel(r, i, item.sub);
            item.id = reinterpret_cast<UINT_PTR>(item.sub);
        }
        Find(into)->items.push_back(item);
        if (src.flags & MF_END)
            break;
    }
    return i;
}

// By position it looks only at hMenu's own items. By command it searches depth-first through
// submenus. When owner is given, it receives the menu that directly holds the found item.
MenuItem* ItemAt(HMENU h, UINT position, UINT flags, HMENU* owner = nullptr) {
    auto* m = Find(h);
    if (!m)
        return nullptr;
    if (flags & MF_BYPOSITION) {
        if (position >= m->items.size())
            return nullptr;
        if (owner)
            *owner = h;
        return &m->items[position];
    }
    for (auto& item : m->items) {
        // Popup items are never matched by command, because their id is a submenu handle.
        if (!(item.flags & MF_POPUP) && item.id == position) {
            if (owner)
                *owner = h;
            return &item;
        }
        if (item.sub)
            if (auto* found = ItemAt(item.sub, position, flags, owner))
                return found;
    }
    return nullptr;
}

std::vector<standin::test::TrackedMenu>& Tracked() {
    static auto* tracked = new std::vector<standin::test::TrackedMenu>;
    return *tracked;
}

std::deque<UINT>& MenuChoices() {
    static auto* choices = new std::deque<UINT>;
    return *choices;
}

} // namespace
} // namespace standin::user

namespace standin::test {

std::vector<TrackedMenu> TrackedMenus() { return user::Tracked(); }
void ChooseFromNextMenu(UINT command) { user::MenuChoices().push_back(command); }

std::vector<MenuItemInfo> MenuItems(HMENU menu) {
    std::vector<MenuItemInfo> out;
    if (auto* m = user::Find(menu))
        for (size_t i = 0; i < m->items.size(); ++i) {
            auto& item = m->items[i];
            // The last field is true only for the item at the menu's default position.
            out.push_back({item.flags, item.id, item.text, item.sub, item.bitmap, m->defaultItem == i});
        }
    return out;
}

} // namespace standin::test

using namespace standin::user;
using standin::CurrentProcess;

HMENU WINAPI LoadMenuW(HINSTANCE, LPCWSTR lpMenuName) {
    // Only integer resource ids are looked up, so a string name fails like a missing resource.
    const RESOURCE_MENU* r =
        IS_INTRESOURCE(lpMenuName) ? FindMenuResource(static_cast<UINT>(reinterpret_cast<uintptr_t>(lpMenuName)))
                                   : nullptr;
    if (!r) {
        SetLastError(1814); // ERROR_RESOURCE_NAME_NOT_FOUND
        return NULL;
    }
    HMENU h = NewMenu();
    ReadLevel(*r, 0, h);
    return h;
}

HMENU WINAPI CreatePopupMenu(void) { return NewMenu(); }

BOOL WINAPI DestroyMenu(HMENU hMenu) {
    auto* m = Find(hMenu);
    if (!m)
        return FALSE;
    // Submenus are destroyed along with their parent, including those attached through AppendMenuW
    // or ModifyMenuW with MF_POPUP.
    for (auto& item : m->items)
        if (item.sub)
            DestroyMenu(item.sub);
    Menus().erase(hMenu);
    return TRUE;
}

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos) {
    auto* m = Find(hMenu);
    if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size())
        return NULL;
    return m->items[static_cast<size_t>(nPos)].sub;
}

int WINAPI GetMenuItemCount(HMENU hMenu) {
    auto* m = Find(hMenu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos) {
    auto* m = Find(hMenu);
    if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size())
        return static_cast<UINT>(-1);
    auto& item = m->items[static_cast<size_t>(nPos)];
    // Popup items report -1 instead of their submenu handle.
    return item.sub ? static_cast<UINT>(-1) : static_cast<UINT>(item.id);
}

UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
    auto* item = ItemAt(hMenu, uId, uFlags);
    return item ? item->flags : static_cast<UINT>(-1);
}

int WINAPI GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags) {
    auto* item = ItemAt(hMenu, uIDItem, flags);
    if (!item)
        return 0;
    // Without a buffer the full length is returned. Otherwise the text is cut to cchMax-1
    // characters: with "Open" and cchMax 3, "Op" is written and 2 is returned.
    if (!lpString || cchMax <= 0)
        return static_cast<int>(item->text.size());
    const size_t n = std::min(item->text.size(), static_cast<size_t>(cchMax - 1));
    std::copy_n(item->text.begin(), n, lpString);
    lpString[n] = L'\0';
    return static_cast<int>(n);
}

BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    auto* m = Find(hMenu);
    if (!m)
        return FALSE;
    MenuItem item;
    item.flags = uFlags;
    item.id = uIDNewItem;
    if (uFlags & MF_POPUP)
        item.sub = reinterpret_cast<HMENU>(uIDNewItem);
    if (uFlags & MF_BITMAP)
        item.bitmap = reinterpret_cast<HBITMAP>(const_cast<LPWSTR>(lpNewItem));
    else if (!(uFlags & (MF_SEPARATOR | MF_OWNERDRAW)) && lpNewItem)
        item.text = lpNewItem;
    m->items.push_back(item);
    return TRUE;
}

BOOL WINAPI ModifyMenuW(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    auto* item = ItemAt(hMnu, uPosition, uFlags);
    if (!item) {
        SetLastError(1456); // ERROR_MENU_ITEM_NOT_FOUND
        return FALSE;
    }
    // MF_BYPOSITION only selects the item and is not stored. All other flags replace the old ones,
    // and any earlier bitmap or submenu link is dropped.
    const UINT kept = uFlags & ~static_cast<UINT>(MF_BYPOSITION);
    item->flags = kept;
    item->id = uIDNewItem;
    item->sub = (uFlags & MF_POPUP) ? reinterpret_cast<HMENU>(uIDNewItem) : NULL;
    item->bitmap = NULL;
    if (uFlags & MF_BITMAP)
        item->bitmap = reinterpret_cast<HBITMAP>(const_cast<LPWSTR>(lpNewItem));
    else if (!(uFlags & (MF_SEPARATOR | MF_OWNERDRAW)))
        item->text = lpNewItem ? lpNewItem : L"";
    return TRUE;
}

BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
    // uEnable both chooses how the item is found (MF_BYPOSITION) and carries the new
    // MF_GRAYED/MF_DISABLED bits. The result is the item's previous bits of those two, or -1 when
    // there is no such item.
    auto* item = ItemAt(hMenu, uIDEnableItem, uEnable);
    if (!item)
        return -1;
    const UINT previous = item->flags & (MF_GRAYED | MF_DISABLED);
    item->flags = (item->flags & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(previous);
}

BOOL WINAPI SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos) {
    auto* m = Find(hMenu);
    if (!m)
        return FALSE;
    if (uItem == static_cast<UINT>(-1)) {
        m->defaultItem = uItem;
        return TRUE;
    }
    if (fByPos) {
        if (uItem >= m->items.size())
            return FALSE;
        m->defaultItem = uItem;
        return TRUE;
    }
    // By command only this menu's own items are searched, not its submenus as ItemAt does.
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].id == uItem) {
            m->defaultItem = static_cast<UINT>(i);
            return TRUE;
        }
    return FALSE;
}

// The user picks what a test queued with ChooseFromNextMenu, or dismisses
// the menu.
BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
    if (!Find(hMenu) || !IsWindow(hWnd))
        return FALSE;
    // Every valid call is recorded, even one that ends with no choice.
    Tracked().push_back({hMenu, uFlags, x, y, hWnd});
    if (MenuChoices().empty())
        return FALSE;
    const UINT command = MenuChoices().front();
    MenuChoices().pop_front();
    // With TPM_RETURNCMD the command is the return value and no message is posted. Otherwise it
    // arrives later as WM_COMMAND, with the command in wParam.
    if (uFlags & TPM_RETURNCMD)
        return static_cast<BOOL>(command);
    PostMessageW(hWnd, WM_COMMAND, command, 0);
    return TRUE;
}
