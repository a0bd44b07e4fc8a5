runtime! ftplugin/mpsim.vim
