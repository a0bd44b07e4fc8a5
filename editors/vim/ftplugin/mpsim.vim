" What the three mpsim file types share: '#' comments.
setlocal comments=:# commentstring=#\ %s
