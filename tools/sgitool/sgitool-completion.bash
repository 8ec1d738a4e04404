# bash completion for sgitool
_sgitool() { COMPREPLY=(); }
complete -F _sgitool sgitool
