SELECT 
  a.x
FROM 
  ta a, 
  tb b
WHERE 
  a.k = b.k AND 
  b.j = a.j AND 
  a.self = a.parent