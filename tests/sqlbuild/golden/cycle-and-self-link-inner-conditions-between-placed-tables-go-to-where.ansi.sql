SELECT 
  a.x
FROM 
  t1 a
  INNER JOIN t2 b ON a.k = b.k, 
  t3 c, 
  t4 d
WHERE 
  b.j = a.j AND 
  a.self = a.parent