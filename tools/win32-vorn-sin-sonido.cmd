@echo off
rem vorn-sin-sonido.cmd - starts the game without sound, for a machine that has no sound device.
rem SPDX-License-Identifier: MIT
rem From its own folder, wherever it is started from; start lets this window close at once.
cd /d "%~dp0"
start "" vorn.exe --noaudio
