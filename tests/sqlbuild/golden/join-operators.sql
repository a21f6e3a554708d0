SELECT 
  a.x
FROM 
  t1 a, 
  t2 b
WHERE 
  a.k = b.j AND 
  a.k *= b.j AND 
  a.k =* b.j AND 
  a.kb.j AND 
  a.k > b.j AND 
  a.k < b.j AND 
  a.k >= b.j AND 
  a.k <= b.j AND 
  a.k <> b.j AND 
  a.kb.j