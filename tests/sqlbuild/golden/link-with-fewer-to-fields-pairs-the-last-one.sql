SELECT 
  a.x
FROM 
  t1 a, 
  t2 b
WHERE 
  a.f1 = b.g1 AND 
  a.f2 = b.g2 AND 
  a.f3 = b.g2