/* Resource ids of Parlora.exe, shared by parlora.rc and the code that loads them. */
#pragma once
#define IDI_PARLORA 1
/* The eight menu icons (RCDATA PNG files), in the order of MenuIcon. */
#define IDR_MENU_ICON_FIRST 201
