SELECT 
  a.x
FROM 
  t1 a, 
  t2 b
WHERE 
  a.k *= b.k AND 
  a.x = 5 AND 
  b.y > 2